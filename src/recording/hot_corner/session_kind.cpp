#include "recording/hot_corner/session_kind.h"

#include <cstdlib>

#include "core/platform/wayland_session.h"

namespace tolvarin::hot_corner {

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

SessionKind detect_session(const EnvLookup& env) {
    // Only exact ASCII values count, so a value that is not valid UTF-8
    // never matches and needs no check of its own.
    const std::optional<std::string> session_type = env("XDG_SESSION_TYPE");
    const std::optional<std::string> wayland_display = env("WAYLAND_DISPLAY");

    std::optional<std::string_view> type_view, display_view;
    if (session_type) type_view = *session_type;
    if (wayland_display) display_view = *wayland_display;
    if (platform::is_wayland_session(type_view, display_view)) return SessionKind::Wayland;
    if (session_type == "x11") return SessionKind::X11;
    return SessionKind::Other;
}

SessionKind detect_session() { return detect_session(process_environment()); }

}  // namespace tolvarin::hot_corner
