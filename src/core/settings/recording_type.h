/*
 * Defines the kinds of write-up and the table that maps them to text and back. The settings
 * decoder treats an unknown name as an unreadable file, so renaming an entry makes older files
 * holding it fail.
 */
#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// What a recording is written up as.
enum class RecordingType { Meeting, Brainstorm, Prompt };

constexpr auto wire_variants(std::type_identity<RecordingType>) {
    return std::array<json::Variant<RecordingType>, 3>{{
        {RecordingType::Meeting, "meeting"},
        {RecordingType::Brainstorm, "brainstorm"},
        {RecordingType::Prompt, "prompt"},
    }};
}

constexpr std::string_view recording_type_wire(RecordingType t) {
    return json::wire_name(t);
}

constexpr std::optional<RecordingType> parse_recording_type(std::string_view s) {
    return json::wire_parse<RecordingType>(s);
}

}  // namespace tolvarin
