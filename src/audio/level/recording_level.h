#pragma once

#include <optional>

#include "core/json/json.h"
#include "core/json/wire_fields.h"

namespace tolvarin::audio::level {

// The payload of the recording-level event: both meters, 0 to 1. `system`
// is absent when system audio is not being captured.
struct RecordingLevel {
    float mic = 0.0f;
    std::optional<float> system;

    friend bool operator==(const RecordingLevel&, const RecordingLevel&) = default;
};

constexpr auto wire_fields(std::type_identity<RecordingLevel>) {
    return std::tuple{
        json::field("mic", &RecordingLevel::mic),
        json::field("system", &RecordingLevel::system),
    };
}

// {"mic":…,"system":… or null}, in this order.
json::Json to_json(const RecordingLevel& level);

}  // namespace tolvarin::audio::level
