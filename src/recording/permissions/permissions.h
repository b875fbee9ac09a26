#pragma once

#include "core/log/logger.h"
#include "recording/permissions/mic_permission.h"
#include "recording/permissions/permissions_status.h"
#include "recording/permissions/screen_permission.h"

// The permissions the welcome and settings windows show and ask for. Linux
// keeps no screen-recording permission: X11 lets any client read the screen,
// Wayland lets none without a portal, so there screenshots are unsupported
// and screen recording reads as denied. Nor is there a privacy settings pane
// to send the user to.
namespace tolvarin::permissions {

// True when screenshots can be taken in this kind of session.
bool screen_capture_allowed(bool wayland_session);

// The current state, asking nothing.
PermissionsStatus status(MicPermission& mic, bool wayland_session);
// The same for this process's session.
PermissionsStatus status(MicPermission& mic);

// Asks for `kind` where asking is possible (a microphone never asked
// before: may wait up to 60 s for the user) and answers the state read
// afresh. Where only a settings pane could help, says in the log that there
// is none to open. Never fails.
PermissionsStatus request(PermissionKind kind, MicPermission& mic, bool wayland_session, logging::Logger& log);
PermissionsStatus request(PermissionKind kind, MicPermission& mic, logging::Logger& log);

// Where the desktop keeps a screen permission (the portal's, under
// Wayland): screen recording reads from it, and asking for it asks the
// desktop (which may show its own question) unless it is granted already.
PermissionsStatus status(MicPermission& mic, ScreenPermission& screen);
PermissionsStatus request(PermissionKind kind, MicPermission& mic, ScreenPermission& screen, logging::Logger& log);

}  // namespace tolvarin::permissions
