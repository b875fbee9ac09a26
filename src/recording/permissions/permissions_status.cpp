/*
 * Converts the permission types to and from their wire form through the json helpers, and folds
 * the system's four microphone states into the three Access values.
 */
#include "recording/permissions/permissions_status.h"

#include "core/json/wire_value.h"

namespace tolvarin {

std::string_view access_wire(Access access) {
    return json::wire_name(access);
}

std::string_view permission_kind_wire(PermissionKind kind) {
    return json::wire_name(kind);
}

std::optional<PermissionKind> parse_permission_kind(std::string_view s) {
    return json::wire_parse<PermissionKind>(s);
}

json::Json to_json(const PermissionsStatus& status) {
    return json::to_value(status);
}

Access access_of(MicAuthorization authorization) {
    switch (authorization) {
        case MicAuthorization::Authorized: return Access::Granted;
        case MicAuthorization::Denied: return Access::Denied;
        case MicAuthorization::Restricted: return Access::Denied;
        case MicAuthorization::NotDetermined: return Access::NotAsked;
    }
    // The four named values return above; anything else, such as a cast integer, reads as denied.
    return Access::Denied;
}

}  // namespace tolvarin
