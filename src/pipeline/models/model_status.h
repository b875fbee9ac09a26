#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/app_error.h"
#include "core/json/json.h"

namespace tolvarin::whisper_model {

// The state of a model store for the user interface.
enum class ModelState { Missing, Downloading, Ready };

constexpr std::string_view model_state_wire(ModelState s) {
    switch (s) {
        case ModelState::Missing: return "missing";
        case ModelState::Downloading: return "downloading";
        case ModelState::Ready: return "ready";
    }
    return "missing";
}

// The status of a store (transcription or writing models).
struct WhisperStatus {
    bool available = false;  // the engine using the store is part of this build
    ModelState state = ModelState::Missing;
    std::uint64_t size = 0;      // all files together
    std::uint64_t received = 0;  // bytes received so far

    friend bool operator==(const WhisperStatus&, const WhisperStatus&) = default;
};

enum class DownloadState { Downloading, Ready, Failed };

constexpr std::string_view download_state_wire(DownloadState s) {
    switch (s) {
        case DownloadState::Downloading: return "downloading";
        case DownloadState::Ready: return "ready";
        case DownloadState::Failed: return "failed";
    }
    return "failed";
}

// One progress report of a download.
struct WhisperDownloadEvent {
    DownloadState state = DownloadState::Downloading;
    std::uint64_t received = 0;  // files already present count in full
    std::uint64_t total = 0;
    std::optional<std::string> error_code;     // only when failed
    std::optional<std::string> error_message;  // only when failed

    static WhisperDownloadEvent failed(const AppError& error, std::uint64_t received, std::uint64_t total);

    friend bool operator==(const WhisperDownloadEvent&, const WhisperDownloadEvent&) = default;
};

// {"available","state","size","received"}
json::Json to_json(const WhisperStatus& status);
// {"state","received","total","errorCode","errorMessage"}, absent texts as null.
json::Json to_json(const WhisperDownloadEvent& event);

}  // namespace tolvarin::whisper_model
