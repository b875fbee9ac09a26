#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::hot_corner {

// The kind of desktop session this process runs in.
enum class SessionKind { Wayland, X11, Other };

// Reads one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process.
EnvLookup process_environment();

// Wayland when XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set and
// not empty; else X11 when XDG_SESSION_TYPE is "x11"; else Other. A value that
// is not valid UTF-8, and an empty XDG_SESSION_TYPE, count as unset. The
// Wayland part is the same check the screen capture uses, so the two never
// disagree about the session.
SessionKind detect_session(const EnvLookup& env);
SessionKind detect_session();

}  // namespace tolvarin::hot_corner
