#pragma once

#include <optional>
#include <string_view>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "recording/permissions/mic_permission.h"

namespace tolvarin {

// Whether the system lets us use something, as the welcome window shows it.
enum class Access { Granted, Denied, NotAsked };

constexpr auto wire_variants(std::type_identity<Access>) {
    return std::array<json::Variant<Access>, 3>{{
        {Access::Granted, "granted"},
        {Access::Denied, "denied"},
        {Access::NotAsked, "notAsked"},
    }};
}

std::string_view access_wire(Access access);

// What the front-end may ask for.
enum class PermissionKind { Microphone, ScreenRecording };

constexpr auto wire_variants(std::type_identity<PermissionKind>) {
    return std::array<json::Variant<PermissionKind>, 2>{{
        {PermissionKind::Microphone, "microphone"},
        {PermissionKind::ScreenRecording, "screenRecording"},
    }};
}

std::string_view permission_kind_wire(PermissionKind kind);
std::optional<PermissionKind> parse_permission_kind(std::string_view s);

struct PermissionsStatus {
    Access microphone = Access::NotAsked;
    // Absent where the system has no such permission; always given here.
    std::optional<Access> screen_recording;

    friend bool operator==(const PermissionsStatus&, const PermissionsStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<PermissionsStatus>) {
    return std::tuple{
        json::field("microphone", &PermissionsStatus::microphone),
        json::field("screenRecording", &PermissionsStatus::screen_recording),
    };
}

// {"microphone": …, "screenRecording": …}
json::Json to_json(const PermissionsStatus& status);

// A restricted microphone cannot be turned on by the user either.
Access access_of(MicAuthorization authorization);

}  // namespace tolvarin
