#pragma once

#include <array>
#include <string_view>

#include "core/settings/recording_type.h"

// The template of each kind of recording: its file name in a template folder
// and the text the system carries for it.
namespace tolvarin::templates {

// The kinds in the order every layer is seeded.
inline constexpr std::array<RecordingType, 3> kKinds = {RecordingType::Meeting, RecordingType::Brainstorm,
                                                         RecordingType::Prompt};

// "meeting.md", "brainstorm.md" or "prompt.md".
std::string_view file_name(RecordingType kind);

// The built-in text, used when no layer has a file for the kind and written
// into a layer when it is seeded.
std::string_view builtin(RecordingType kind);

}  // namespace tolvarin::templates
