#pragma once

#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// What a project is busy with.
enum class ProjectActivity {
    Idle,
    Recording,   // the current recording is in it
    Processing,  // a recording in it has a pipeline job queued or running
};

constexpr auto wire_variants(std::type_identity<ProjectActivity>) {
    return std::array<json::Variant<ProjectActivity>, 3>{{
        {ProjectActivity::Idle, "idle"},
        {ProjectActivity::Recording, "recording"},
        {ProjectActivity::Processing, "processing"},
    }};
}

constexpr std::string_view project_activity_wire(ProjectActivity a) {
    return json::wire_name(a);
}

// Descriptions the front-end's type registry shows.
namespace docs {
inline constexpr std::string_view kProjectActivity =
    "What a project is busy with: renaming and deleting it are refused unless it is `Idle`.";
inline constexpr std::string_view kProjectActivityProcessing = "A recording in it is being transcribed or written up.";
}  // namespace docs

}  // namespace tolvarin
