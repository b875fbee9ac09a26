#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvarin::pipeline::whisper {

// Present (with any value, even empty): local transcription stays on the CPU.
inline constexpr const char* kForceCpuVariable = "TOLVARIN_WHISPER_CPU";
// More threads than this do not make whisper.cpp faster on our machines.
inline constexpr std::int32_t kMaxThreads = 8;
inline constexpr std::int32_t kFallbackThreads = 4;

struct WhisperConfig {
    std::string language = "auto";                 // "auto" or a language code
    std::optional<std::filesystem::path> vad;      // the voice-activity model file
    std::int32_t threads = kFallbackThreads;
    bool use_gpu = true;

    // The processors available to this process (at most 8, else 4), and the
    // GPU unless TOLVARIN_WHISPER_CPU is set.
    static WhisperConfig defaults();
};

}  // namespace tolvarin::pipeline::whisper
