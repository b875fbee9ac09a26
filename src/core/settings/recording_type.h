#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// What a recording is written up as.
enum class RecordingType { Meeting, Brainstorm, Prompt };

constexpr std::string_view recording_type_wire(RecordingType t) {
    switch (t) {
        case RecordingType::Meeting: return "meeting";
        case RecordingType::Brainstorm: return "brainstorm";
        case RecordingType::Prompt: return "prompt";
    }
    return "meeting";
}

constexpr std::optional<RecordingType> parse_recording_type(std::string_view s) {
    if (s == "meeting") return RecordingType::Meeting;
    if (s == "brainstorm") return RecordingType::Brainstorm;
    if (s == "prompt") return RecordingType::Prompt;
    return std::nullopt;
}

}  // namespace tolvarin
