#pragma once

#include <string>
#include <string_view>

namespace tolvarin::shell {

// The event through which the main window's page hears of file drops.
inline constexpr std::string_view kFileDropEvent = "tolvarin://file-drop";
// The page function the shell calls to hand over one event.
inline constexpr std::string_view kDeliverFunction = "__TOLVARIN_EVENT__";
// The page function the shell calls with each step of a pinch.
inline constexpr std::string_view kGestureFunction = "__TOLVARIN_GESTURE__";

// The bridge script for the page of one window.
std::string bridge_script(std::string_view window_label);

}  // namespace tolvarin::shell
