#pragma once

#include <optional>
#include <string_view>

#include "core/json/json.h"
#include "recording/permissions/mic_permission.h"

namespace tolvarin {

// Whether the system lets us use something, as the welcome window shows it.
enum class Access { Granted, Denied, NotAsked };

std::string_view access_wire(Access access);

// What the front-end may ask for.
enum class PermissionKind { Microphone, ScreenRecording };

std::string_view permission_kind_wire(PermissionKind kind);
std::optional<PermissionKind> parse_permission_kind(std::string_view s);

struct PermissionsStatus {
    Access microphone = Access::NotAsked;
    // Absent where the system has no such permission; always given here.
    std::optional<Access> screen_recording;

    friend bool operator==(const PermissionsStatus&, const PermissionsStatus&) = default;
};

// {"microphone": …, "screenRecording": …}
json::Json to_json(const PermissionsStatus& status);

// A restricted microphone cannot be turned on by the user either.
Access access_of(MicAuthorization authorization);

}  // namespace tolvarin
