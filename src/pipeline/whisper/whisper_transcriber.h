#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/sync/mutex_protected.h"
#include "pipeline/engines/transcriber.h"
#include "pipeline/whisper/whisper_config.h"
#include "pipeline/whisper/whisper_library.h"

namespace tolvarin::pipeline {
namespace whisper {
class PiecePrefetch;
}

// Transcribes on this computer with whisper.cpp: on the GPU when it can, else
// on the CPU; detects the language once per run when asked to; cuts silence
// out with the voice-activity model when there is one; and carries the end of
// the previous text over as the prompt of the next chunk. Belongs to one job.
class WhisperTranscriber final : public Transcriber {
public:
    // Loads the model with the configured GPU use; when that fails with the
    // GPU, loads it once more without. The second failure is returned.
    static Result<std::unique_ptr<WhisperTranscriber>> create(
        std::filesystem::path model_path, whisper::WhisperConfig config,
        whisper::Library library = whisper::Library::whisper_cpp());

    // A transcription failure on the GPU is retried once, from the first
    // chunk, with the model loaded again for the CPU; progress then counts
    // from 1 again.
    Result<std::vector<std::string>> transcribe_chunks(std::span<const audio::chunk::AudioChunk> chunks,
                                                       const Progress& progress) override;

    // The language of the last run.
    std::optional<std::string> language() const override;

    // One run over all chunks on `context`.
    Result<std::vector<std::string>> run(const std::shared_ptr<whisper::Context>& context,
                                         std::span<const audio::chunk::AudioChunk> chunks,
                                         const Progress& progress);

    bool on_gpu() const { return on_gpu_; }
    const whisper::WhisperConfig& config() const { return config_; }

private:
    WhisperTranscriber(std::filesystem::path model_path, whisper::WhisperConfig config, whisper::Library library,
                       std::shared_ptr<whisper::Context> context, bool on_gpu);

    // The configured language, or the one detected on `samples` (the
    // longest chunk's, decoded) when there are any to detect from.
    Result<std::string> choose_language(whisper::State& state, whisper::PiecePrefetch* samples, int threads);
    // One run; makes `state` on `context` when there is none.
    Result<std::vector<std::string>> run_on(whisper::Context& context, std::unique_ptr<whisper::State>& state,
                                            std::span<const audio::chunk::AudioChunk> chunks,
                                            const Progress& progress);
    // The detector, loaded on the first run that has one configured; called
    // only from the threads that prepare the pieces.
    whisper::VadContext* vad();

    std::filesystem::path model_path_;  // kept to load the model again for the CPU
    whisper::WhisperConfig config_;
    whisper::Library library_;
    std::shared_ptr<whisper::Context> context_;
    bool on_gpu_;
    sync::MutexProtected<std::optional<std::string>> last_language_;
    // Kept across runs on `context_`: a state costs tens of megabytes of
    // buffers to set up, and whisper_full resets what one run leaves in it.
    // Dropped after a failed run so a damaged state is not used again.
    std::unique_ptr<whisper::State> state_;
    std::unique_ptr<whisper::VadContext> vad_;
    bool vad_tried_ = false;
};

}  // namespace tolvarin::pipeline
