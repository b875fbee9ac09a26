#include "recording/permissions/permissions_status.h"

namespace tolvarin {

std::string_view access_wire(Access access) { return json::wire_name(access); }

std::string_view permission_kind_wire(PermissionKind kind) { return json::wire_name(kind); }

std::optional<PermissionKind> parse_permission_kind(std::string_view s) { return json::wire_parse<PermissionKind>(s); }

json::Json to_json(const PermissionsStatus& status) {
    json::Json out = json::Json::object();
    out["microphone"] = access_wire(status.microphone);
    out["screenRecording"] =
        status.screen_recording ? json::Json(access_wire(*status.screen_recording)) : json::Json(nullptr);
    return out;
}

Access access_of(MicAuthorization authorization) {
    switch (authorization) {
        case MicAuthorization::Authorized: return Access::Granted;
        case MicAuthorization::Denied: return Access::Denied;
        case MicAuthorization::Restricted: return Access::Denied;
        case MicAuthorization::NotDetermined: return Access::NotAsked;
    }
    return Access::Denied;
}

}  // namespace tolvarin
