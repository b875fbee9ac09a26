#pragma once

#include <filesystem>
#include <memory>

#include <whisper.h>

#include "core/error/result.h"
#include "pipeline/whisper/whisper_library.h"

// whisper.cpp behind the interfaces of whisper_library.h.
namespace tolvarin::pipeline::whisper {

// Loads the model file with GPU use as asked, flash attention off, GPU device
// 0 and no token-level timestamps. A path that is not an existing regular
// file or not valid UTF-8, and any refusal of the library, give
// WhisperModelInvalid "could not load model".
Result<std::shared_ptr<Context>> load(const std::filesystem::path& model, bool use_gpu);

// whisper.cpp's parameters for one piece: greedy with one candidate, no
// translation, nothing printed, blanks and non-speech tokens suppressed,
// the prompt when there is one. `options` must outlive them.
whisper_full_params decode_params(const DecodeOptions& options);

// Loads a voice-activity model on the CPU (device 0) with `threads`; nothing
// when the path is not an existing regular file in UTF-8 or the library
// refuses it.
std::unique_ptr<VadContext> load_vad(const std::filesystem::path& model, int threads);

}  // namespace tolvarin::pipeline::whisper
