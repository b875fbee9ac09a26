/*
 * Describes the hot corner setting and how it is written as JSON. Each enum has a table pairing
 * its values with their wire names, which the *_wire and parse_* functions reach through the json
 * helpers; wire_fields() does the same for the struct's members.
 */
#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// The screen corner that opens the quick-start popup.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// The parameter carries no data: its type picks the overload. A new enumerator needs a row here
// and a higher array size.
constexpr auto wire_variants(std::type_identity<Corner>) {
    return std::array<json::Variant<Corner>, 4>{{
        {Corner::TopLeft, "top-left"},
        {Corner::TopRight, "top-right"},
        {Corner::BottomLeft, "bottom-left"},
        {Corner::BottomRight, "bottom-right"},
    }};
}

constexpr std::string_view corner_wire(Corner c) {
    return json::wire_name(c);
}

constexpr std::optional<Corner> parse_corner(std::string_view s) {
    return json::wire_parse<Corner>(s);
}

// The key held while the pointer enters the corner.
enum class Modifier { Alt, Ctrl, Cmd, Shift };

constexpr auto wire_variants(std::type_identity<Modifier>) {
    return std::array<json::Variant<Modifier>, 4>{{
        {Modifier::Alt, "alt"},
        {Modifier::Ctrl, "ctrl"},
        {Modifier::Cmd, "cmd"},
        {Modifier::Shift, "shift"},
    }};
}

constexpr std::string_view modifier_wire(Modifier m) {
    return json::wire_name(m);
}

constexpr std::optional<Modifier> parse_modifier(std::string_view s) {
    return json::wire_parse<Modifier>(s);
}

// A default-constructed value is switched off, with top-left and Alt preselected.
struct HotCornerConfig {
    bool enabled = false;
    Corner corner = Corner::TopLeft;
    Modifier modifier = Modifier::Alt;

    friend bool operator==(const HotCornerConfig&, const HotCornerConfig&) = default;
};

// A new member reaches equality by itself, but needs its own entry here.
constexpr auto wire_fields(std::type_identity<HotCornerConfig>) {
    return std::tuple{
        json::field("enabled", &HotCornerConfig::enabled),
        json::field("corner", &HotCornerConfig::corner),
        json::field("modifier", &HotCornerConfig::modifier),
    };
}

}  // namespace tolvarin
