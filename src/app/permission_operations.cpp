#include "app/app_core.h"
#include "recording/permissions/permissions.h"

namespace tolvarin {

PermissionsStatus AppCore::permissions_status() const { return permissions::status(*deps_.mic_permission); }

PermissionsStatus AppCore::request_permission(PermissionKind kind) {
    return permissions::request(kind, *deps_.mic_permission, *deps_.logger);
}

}  // namespace tolvarin
