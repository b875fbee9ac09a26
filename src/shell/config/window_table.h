#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell/config/window_entry.h"

namespace tolvarin::shell {

// The six windows in the order the setup step creates them: "main",
// "settings", "welcome", "popup", "pill", "snip". None is created by the shell
// at start-up and all start hidden; the setup step decides what to show.
std::vector<WindowEntry> configured_windows();

// A copy of the entry with this label, for building one window on demand.
std::optional<WindowEntry> configured_window(std::string_view label);

}  // namespace tolvarin::shell
