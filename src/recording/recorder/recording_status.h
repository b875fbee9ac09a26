#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/settings/recording_type.h"

namespace tolvarin::recording::recorder {

// The recorder's state as the user interface sees it: the result of the
// recording_status and start_recording commands and the payload of the
// recording-status event.
struct RecordingStatus {
    bool recording = false;
    std::optional<std::string> project;
    std::optional<RecordingType> kind;
    std::optional<std::string> dir;  // folder name of the active recording
    std::uint64_t elapsed_ms = 0;    // 0 when idle
    std::optional<audio::Capture> capture;  // what the active recording captures

    friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<RecordingStatus>) {
    return std::tuple{
        json::field("recording", &RecordingStatus::recording),
        json::field("project", &RecordingStatus::project),
        json::field("kind", &RecordingStatus::kind),
        json::field("dir", &RecordingStatus::dir),
        json::field("elapsedMs", &RecordingStatus::elapsed_ms),
        json::field("capture", &RecordingStatus::capture),
    };
}

// {"recording","project","kind","dir","elapsedMs","capture"}, in this order.
json::Json to_json(const RecordingStatus& status);

// Whole milliseconds of a duration, rounded down (1.9999 s is 1999).
std::uint64_t elapsed_ms(std::chrono::steady_clock::duration elapsed);

}  // namespace tolvarin::recording::recorder
