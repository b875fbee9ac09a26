/*
 * Tells from two environment variables whether the session is Wayland: the overload without
 * arguments reads them and passes them to the one that decides.
 */
#include "core/platform/wayland_session.h"

#include <cstdlib>

#include "core/text/unicode.h"

namespace tolvarin::platform {
namespace {

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // The view points into the environment itself, so it holds only until the variable is changed.
    return std::string_view(value);
}

}  // namespace

bool is_wayland_session(std::optional<std::string_view> xdg_session_type,
                        std::optional<std::string_view> wayland_display) {
    if (xdg_session_type == "wayland") return true;
    return wayland_display && !wayland_display->empty() && text::is_valid_utf8(*wayland_display);
}

bool is_wayland_session() { return is_wayland_session(env_value("XDG_SESSION_TYPE"), env_value("WAYLAND_DISPLAY")); }

}  // namespace tolvarin::platform
