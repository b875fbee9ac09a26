#pragma once

#include <optional>
#include <string>

#include "core/error/app_error.h"
#include "core/json/wire_fields.h"

namespace tolvarin::shortcut {

// The state of one global shortcut.
struct ShortcutStatus {
    std::string accelerator;
    bool registered = false;
    std::optional<AppError> error;  // why registering failed
    friend bool operator==(const ShortcutStatus&, const ShortcutStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<ShortcutStatus>) {
    return std::tuple{
        json::field("accelerator", &ShortcutStatus::accelerator),
        json::field("registered", &ShortcutStatus::registered),
        json::field("error", &ShortcutStatus::error),
    };
}

}  // namespace tolvarin::shortcut
