#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"
#include "recording/hot_corner/session_kind.h"

namespace tolvarin::hot_corner {

// Why the hot corner cannot work here. Only Wayland is ever reported on this
// system; Platform is part of the vocabulary the front-end knows.
enum class UnsupportedReason { Wayland, Platform };

constexpr auto wire_variants(std::type_identity<UnsupportedReason>) {
    return std::array<json::Variant<UnsupportedReason>, 2>{{
        {UnsupportedReason::Wayland, "wayland"},
        {UnsupportedReason::Platform, "platform"},
    }};
}

constexpr std::string_view unsupported_reason_wire(UnsupportedReason reason) {
    return json::wire_name(reason);
}

// Whether the hot corner can work in a session, and why not.
struct HotCornerSupport {
    bool supported = true;
    std::optional<UnsupportedReason> reason;

    friend bool operator==(const HotCornerSupport&, const HotCornerSupport&) = default;
};

// Under Wayland a program cannot read the pointer's global position.
constexpr HotCornerSupport support_for(SessionKind session) {
    if (session == SessionKind::Wayland) return {.supported = false, .reason = UnsupportedReason::Wayland};
    return {};
}

}  // namespace tolvarin::hot_corner
