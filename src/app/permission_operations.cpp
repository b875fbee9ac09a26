/*
 * Answers permission queries and requests from the core's permission objects, choosing the
 * overloads with screen permission only where such an object exists; the microphone object is
 * needed in both cases.
 */
#include "app/app_core.h"
#include "recording/permissions/permissions.h"

namespace tolvarin {

PermissionsStatus AppCore::permissions_status() const {
    if (deps_.screen_permission) return permissions::status(*deps_.mic_permission, *deps_.screen_permission);
    return permissions::status(*deps_.mic_permission);
}

PermissionsStatus AppCore::request_permission(PermissionKind kind) {
    if (deps_.screen_permission)
        return permissions::request(kind, *deps_.mic_permission, *deps_.screen_permission, *deps_.logger);
    return permissions::request(kind, *deps_.mic_permission, *deps_.logger);
}

}  // namespace tolvarin
