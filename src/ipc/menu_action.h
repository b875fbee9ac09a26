/*
 * Defines the menu's actions and pairs each with its wire text, so that native code handles an
 * enum and the page a string such as kind:meeting.
 */
#pragma once

#include "core/json/wire_fields.h"

namespace tolvarin::ipc {

// What the application menu asks the main window to do.
enum class MenuAction {
    NewProject, ImportAudio, ToggleRecording, KindMeeting, KindBrainstorm, KindPrompt, ZoomIn, ZoomOut, ZoomReset,
};

// A new action needs a pair here as well as an enumerator, and the array size 9 raised to match.
constexpr auto wire_variants(std::type_identity<MenuAction>) {
    return std::array<json::Variant<MenuAction>, 9>{{
        {MenuAction::NewProject, "new-project"},
        {MenuAction::ImportAudio, "import-audio"},
        {MenuAction::ToggleRecording, "toggle-recording"},
        {MenuAction::KindMeeting, "kind:meeting"},
        {MenuAction::KindBrainstorm, "kind:brainstorm"},
        {MenuAction::KindPrompt, "kind:prompt"},
        {MenuAction::ZoomIn, "zoom-in"},
        {MenuAction::ZoomOut, "zoom-out"},
        {MenuAction::ZoomReset, "zoom-reset"},
    }};
}

}  // namespace tolvarin::ipc
