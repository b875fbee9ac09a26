#pragma once

#include <memory>

#include "recording/hot_corner/cursor_probe.h"
#include "recording/permissions/screen_permission.h"
#include "recording/screenshots/screen_capture.h"

namespace tolvarin::shell {

// How this session reads the screen, and the permission that guards it.
struct ScreenAccess {
    std::shared_ptr<screenshots::ScreenCapture> capture;
    // None where the session keeps no permission (X11 lets every client
    // read the screen).
    std::shared_ptr<ScreenPermission> permission;
};

// X11: the root window. Wayland: the desktop's Screenshot portal, the
// monitors read through `probe` giving the desktop's extent.
ScreenAccess screen_access(bool wayland_session, std::shared_ptr<hot_corner::CursorProbe> probe);

}  // namespace tolvarin::shell
