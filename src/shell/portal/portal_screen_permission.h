#pragma once

#include <memory>

#include "recording/permissions/screen_permission.h"
#include "shell/portal/permission_store.h"
#include "shell/portal/portal_screenshot.h"

namespace tolvarin::portal {

// The screen permission in a Wayland session. A desktop that asks before a
// program's first screenshot (GNOME) keeps the answer in the portals'
// permission store: "yes" is granted, "no" denied. Nothing stored is not
// asked yet, unless a screenshot through the portal already worked in this
// run: a desktop that never asks (the wlroots ones) stores nothing.
class PortalScreenPermission final : public ScreenPermission {
public:
    explicit PortalScreenPermission(std::shared_ptr<ScreenshotPortal> portal,
                                    PermissionEntry entry = screenshot_permission())
        : portal_(std::move(portal)), entry_(std::move(entry)) {}

    Access status() override;
    // Asks by taking one screenshot, which makes the desktop show its own
    // question; the picture is dropped. After a refusal the desktop would
    // refuse again without asking, so the stored refusal is removed first:
    // the user asked to be asked.
    void request() override;

private:
    std::shared_ptr<ScreenshotPortal> portal_;
    PermissionEntry entry_;
};

// The permission for a stored answer.
Access access_of(StoredAnswer answer, bool worked_once);

}  // namespace tolvarin::portal
