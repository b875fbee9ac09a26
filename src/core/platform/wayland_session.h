#pragma once

#include <optional>
#include <string_view>

namespace tolvarin::platform {

// Whether the desktop session is Wayland, where a program can neither read
// the pointer's global position nor capture the screen without a portal.
// XDG_SESSION_TYPE "wayland" decides first; else a WAYLAND_DISPLAY that is set
// and not empty. A value that is not valid UTF-8 counts as not set. Absent
// arguments are unset variables.
bool is_wayland_session(std::optional<std::string_view> xdg_session_type,
                        std::optional<std::string_view> wayland_display);

// The same question for this process's environment.
bool is_wayland_session();

}  // namespace tolvarin::platform
