#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// The screen corner that opens the quick-start popup.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

constexpr std::string_view corner_wire(Corner c) {
    switch (c) {
        case Corner::TopLeft: return "top-left";
        case Corner::TopRight: return "top-right";
        case Corner::BottomLeft: return "bottom-left";
        case Corner::BottomRight: return "bottom-right";
    }
    return "top-left";
}

constexpr std::optional<Corner> parse_corner(std::string_view s) {
    if (s == "top-left") return Corner::TopLeft;
    if (s == "top-right") return Corner::TopRight;
    if (s == "bottom-left") return Corner::BottomLeft;
    if (s == "bottom-right") return Corner::BottomRight;
    return std::nullopt;
}

// The key held while the pointer enters the corner.
enum class Modifier { Alt, Ctrl, Cmd, Shift };

constexpr std::string_view modifier_wire(Modifier m) {
    switch (m) {
        case Modifier::Alt: return "alt";
        case Modifier::Ctrl: return "ctrl";
        case Modifier::Cmd: return "cmd";
        case Modifier::Shift: return "shift";
    }
    return "alt";
}

constexpr std::optional<Modifier> parse_modifier(std::string_view s) {
    if (s == "alt") return Modifier::Alt;
    if (s == "ctrl") return Modifier::Ctrl;
    if (s == "cmd") return Modifier::Cmd;
    if (s == "shift") return Modifier::Shift;
    return std::nullopt;
}

struct HotCornerConfig {
    bool enabled = false;
    Corner corner = Corner::TopLeft;
    Modifier modifier = Modifier::Alt;

    friend bool operator==(const HotCornerConfig&, const HotCornerConfig&) = default;
};

}  // namespace tolvarin
