#pragma once

#include <array>
#include <string_view>

namespace tolvarin::ipc {

// The events the front-end listens to and the named type each one carries.
// Events are emitted by name; the registry only describes their payloads.
struct EventPayload {
    std::string_view event;
    std::string_view type;
};

inline constexpr std::array<EventPayload, 10> kEventPayloads{{
    {"recording-status", "RecordingStatus"},
    {"pipeline-status", "PipelineStatus"},
    {"whisper-download", "WhisperDownloadEvent"},
    {"writer-download", "WhisperDownloadEvent"},
    {"recording-level", "RecordingLevel"},
    {"app-error", "AppError"},
    {"update-status", "UpdateStatus"},
    {"menu-action", "MenuAction"},
    {"screenshot-taken", "ScreenshotTaken"},
    {"snip-open", "SnipSession"},
}};

}  // namespace tolvarin::ipc
