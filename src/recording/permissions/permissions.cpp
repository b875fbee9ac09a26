/*
 * Reports and asks for the microphone and screen permissions in two variants: one derives screen
 * access from whether the session is Wayland, the other takes it from a ScreenPermission. A
 * request acts only on the permission named by its kind, then returns both states read again, so
 * an answer given meanwhile is already in the result. The overloads with neither a session flag
 * nor a ScreenPermission look the session up themselves and forward.
 */
#include "recording/permissions/permissions.h"

#include "core/platform/wayland_session.h"

namespace tolvarin::permissions {

bool screen_capture_allowed(bool wayland_session) { return !wayland_session; }

PermissionsStatus status(MicPermission& mic, bool wayland_session) {
    return PermissionsStatus{
        .microphone = access_of(mic.status()),
        .screen_recording = screen_capture_allowed(wayland_session) ? Access::Granted : Access::Denied,
    };
}

PermissionsStatus status(MicPermission& mic) { return status(mic, platform::is_wayland_session()); }

namespace {

void request_microphone(MicPermission& mic, logging::Logger& log) {
    switch (access_of(mic.status())) {
        case Access::Granted: break;
        case Access::Denied:
            log.line("The microphone is not allowed, but Linux has no privacy setting for it to open; "
                     "nothing was opened");
            break;
        // The returned bool is dropped because both callers read the status again right after.
        case Access::NotAsked: (void)mic.request(); break;
    }
}

}  // namespace

PermissionsStatus request(PermissionKind kind, MicPermission& mic, bool wayland_session, logging::Logger& log) {
    switch (kind) {
        case PermissionKind::ScreenRecording:
            if (!screen_capture_allowed(wayland_session)) {
                log.line("Screen recording was asked for, but screenshots are not supported under Wayland and "
                         "Linux has no setting that allows them; nothing was opened");
            }
            break;
        case PermissionKind::Microphone: request_microphone(mic, log); break;
    }
    return status(mic, wayland_session);
}

PermissionsStatus status(MicPermission& mic, ScreenPermission& screen) {
    return PermissionsStatus{.microphone = access_of(mic.status()), .screen_recording = screen.status()};
}

PermissionsStatus request(PermissionKind kind, MicPermission& mic, ScreenPermission& screen, logging::Logger& log) {
    switch (kind) {
        case PermissionKind::ScreenRecording:
            // A denied screen permission is asked for again, unlike the microphone, where only
            // NotAsked leads to a request.
            if (screen.status() != Access::Granted) screen.request();
            break;
        case PermissionKind::Microphone: request_microphone(mic, log); break;
    }
    return status(mic, screen);
}

PermissionsStatus request(PermissionKind kind, MicPermission& mic, logging::Logger& log) {
    return request(kind, mic, platform::is_wayland_session(), log);
}

}  // namespace tolvarin::permissions
