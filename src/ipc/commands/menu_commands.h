#pragma once

#include <span>
#include <string_view>

namespace tolvarin::ipc {

// The application-menu commands the front-end may run by id: settings,
// about, check-updates, close-window, quit-app, welcome, the six that show
// the main window and send it a menu action, and the three zoom actions
// sent without showing it. Exact and case-sensitive.
bool is_menu_command(std::string_view id);

// Those ids, for the shell's check that its menu carries out the same ones.
std::span<const std::string_view> menu_command_ids();

}  // namespace tolvarin::ipc
