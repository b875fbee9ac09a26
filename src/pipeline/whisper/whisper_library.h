#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"

// The part of whisper.cpp that local transcription uses, behind small
// interfaces: the transcriber talks only to these, so tests can stand in for
// a GPU that fails or for a detector whose answer they choose. Failures of
// the library are its own numeric codes (-1 when it gives none).
namespace tolvarin::pipeline::whisper {

struct DecodeOptions {
    std::string language;        // a language code
    int threads = 1;
    std::string initial_prompt;  // empty: none
};

// One decoding state of a loaded model; used by one thread.
class State {
public:
    virtual ~State() = default;

    // Computes the log-mel spectrogram of `samples` (16 kHz mono) and detects
    // the spoken language at offset 0. Nothing when the library has no code
    // for the language it found.
    virtual std::expected<std::optional<std::string>, int> detect_language(std::span<const float> samples,
                                                                           int threads) = 0;

    // Greedy decoding of `samples`: the text of every segment that can be
    // read, in order, as the library gives it.
    virtual std::expected<std::vector<std::string>, int> transcribe(std::span<const float> samples,
                                                                    const DecodeOptions& options) = 0;
};

// A loaded model. Shared between the transcriber and a running transcription.
class Context {
public:
    virtual ~Context() = default;
    virtual std::expected<std::unique_ptr<State>, int> new_state() = 0;
};

// A stretch of speech in units of 10 ms, as the library reports it.
struct SpeechSegment {
    float start = 0;
    float end = 0;
};

struct VadParams {
    float threshold = 0;
    int min_speech_ms = 0;
    int min_silence_ms = 0;
    float max_speech_s = 0;
    int speech_pad_ms = 0;
    float samples_overlap = 0;
};

// A loaded voice-activity model.
class VadContext {
public:
    virtual ~VadContext() = default;
    // The speech in `samples` (16 kHz mono); nothing when detection fails.
    virtual std::optional<std::vector<SpeechSegment>> speech_segments(std::span<const float> samples,
                                                                      const VadParams& params) = 0;
};

// How the transcriber reaches the library.
struct Library {
    // Loads a model file; WhisperModelInvalid "could not load model".
    std::function<Result<std::shared_ptr<Context>>(const std::filesystem::path& model, bool use_gpu)> load;
    // Loads a voice-activity model on the CPU; nothing when it cannot.
    std::function<std::unique_ptr<VadContext>(const std::filesystem::path& model, int threads)> load_vad;

    // whisper.cpp itself.
    static Library whisper_cpp();
};

}  // namespace tolvarin::pipeline::whisper
