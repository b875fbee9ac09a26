#pragma once

#include <string_view>

namespace tolvarin {

// What a project is busy with.
enum class ProjectActivity {
    Idle,
    Recording,   // the current recording is in it
    Processing,  // a recording in it has a pipeline job queued or running
};

constexpr std::string_view project_activity_wire(ProjectActivity a) {
    switch (a) {
        case ProjectActivity::Idle: return "idle";
        case ProjectActivity::Recording: return "recording";
        case ProjectActivity::Processing: return "processing";
    }
    return "idle";
}

// Descriptions the front-end's type registry shows.
namespace docs {
inline constexpr std::string_view kProjectActivity =
    "What a project is busy with: renaming and deleting it are refused unless it is `Idle`.";
inline constexpr std::string_view kProjectActivityProcessing = "A recording in it is being transcribed or written up.";
}  // namespace docs

}  // namespace tolvarin
