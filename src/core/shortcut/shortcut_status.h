#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/error/app_error.h"
#include "core/json/wire_fields.h"

namespace tolvarin::shortcut {

// How a shortcut reaches this program. Hotkey: the program holds the
// combination itself (X11). DesktopBinding: the program wrote a key binding
// of the desktop that runs `command` (GNOME under Wayland). Command: the
// desktop offers neither, so the user binds `command` to a key in the
// desktop's own keyboard settings.
enum class ShortcutWay { Hotkey, DesktopBinding, Command };

constexpr auto wire_variants(std::type_identity<ShortcutWay>) {
    return std::array<json::Variant<ShortcutWay>, 3>{{
        {ShortcutWay::Hotkey, "hotkey"},
        {ShortcutWay::DesktopBinding, "desktopBinding"},
        {ShortcutWay::Command, "command"},
    }};
}

// The state of one global shortcut.
struct ShortcutStatus {
    std::string accelerator;
    bool registered = false;
    std::optional<AppError> error;  // why registering failed
    ShortcutWay way = ShortcutWay::Hotkey;
    // The command line that runs this shortcut's action in the running
    // program, where the desktop runs a command for it.
    std::optional<std::string> command;
    friend bool operator==(const ShortcutStatus&, const ShortcutStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<ShortcutStatus>) {
    return std::tuple{
        json::field("accelerator", &ShortcutStatus::accelerator),
        json::field("registered", &ShortcutStatus::registered),
        json::field("error", &ShortcutStatus::error),
        json::field("way", &ShortcutStatus::way),
        json::field("command", &ShortcutStatus::command),
    };
}

}  // namespace tolvarin::shortcut
