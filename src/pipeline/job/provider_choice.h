#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/settings/pipeline_choice.h"
#include "core/settings/screenshot_prefs.h"

namespace tolvarin::pipeline {

// The settings and local-model readiness a run works with, taken once just
// before it starts so that a settings change cannot alter a running job.
struct ProviderChoice {
    std::string ollama_base_url;
    std::string ollama_model;
    // The transcription model store's main file.
    std::filesystem::path whisper_model_path;
    // The spoken-language setting: "auto" or a language code.
    std::string language = "auto";
    // The writing model store's main file.
    std::filesystem::path writer_model_path;
    // The voice-activity model; absent when the store pins no second file.
    std::optional<std::filesystem::path> vad_model_path;
    // The local writing engine program; absent when it is not installed.
    std::optional<std::filesystem::path> writer_engine_path;
    TranscriptionEngine transcription = TranscriptionEngine::OpenAi;
    // Local transcription is built into this program.
    bool whisper_available = false;
    // Every file of the transcription model store is ready.
    bool whisper_ready = false;
    ScreenshotPlacement screenshot_placement = ScreenshotPlacement::Inline;
    ScreenshotLinks screenshot_links = ScreenshotLinks::Name;
    // Every file of the writing model store is ready.
    bool writer_ready = false;
    TransformProvider transform_provider = TransformProvider::Claude;

    friend bool operator==(const ProviderChoice&, const ProviderChoice&) = default;
};

}  // namespace tolvarin::pipeline
