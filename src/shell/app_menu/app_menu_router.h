#pragma once

#include <string_view>

#include "shell/app_menu/app_menu_host.h"

namespace tolvarin::shell::app_menu {

inline constexpr std::string_view kMenuActionEvent = "menu-action";

// Carries out the application menu's item `id`: from a shortcut of a window
// or from the pages' menu_command. Ids of no item (the tray's among them) do
// nothing; failures of windows and events are dropped.
void on_menu_event(AppMenuHost& host, std::string_view id);

}  // namespace tolvarin::shell::app_menu
