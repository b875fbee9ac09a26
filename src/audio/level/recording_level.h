#pragma once

#include <optional>

#include "core/json/json.h"

namespace tolvarin::audio::level {

// The payload of the recording-level event: both meters, 0 to 1. `system`
// is absent when system audio is not being captured.
struct RecordingLevel {
    float mic = 0.0f;
    std::optional<float> system;

    friend bool operator==(const RecordingLevel&, const RecordingLevel&) = default;
};

// {"mic":…,"system":… or null}, in this order.
json::Json to_json(const RecordingLevel& level);

}  // namespace tolvarin::audio::level
