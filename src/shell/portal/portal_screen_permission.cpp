/*
 * Turns the stored answer into an access state. request() reports no outcome; status() reads the
 * store afresh, so calling it afterwards shows the result.
 */
#include "shell/portal/portal_screen_permission.h"

namespace tolvarin::portal {

Access access_of(StoredAnswer answer, bool worked_once) {
    switch (answer) {
        case StoredAnswer::Yes: return Access::Granted;
        case StoredAnswer::No: return Access::Denied;
        case StoredAnswer::Nothing: break;
    }
    // Reached only with nothing stored: a stored "no" stands even after a screenshot has worked.
    return worked_once ? Access::Granted : Access::NotAsked;
}

Access PortalScreenPermission::status() {
    return access_of(read_permission(portal_->config().bus_address, entry_), portal_->worked_once());
}

void PortalScreenPermission::request() {
    if (read_permission(portal_->config().bus_address, entry_) == StoredAnswer::No)
        (void)forget_permission(portal_->config().bus_address, entry_);
    (void)portal_->take();
}

}  // namespace tolvarin::portal
