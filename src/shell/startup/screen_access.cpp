/*
 * Picks the means of reading the screen for the session. On X11 it hands back a capture set up
 * from the environment and no permission. On Wayland it makes one ScreenshotPortal, which the
 * capture and the permission share, and gives the capture a function that works out the desktop's
 * extent from the cursor probe.
 */
#include "shell/startup/screen_access.h"

#include <algorithm>

#include "recording/screenshots/x11_screen_capture.h"
#include "shell/portal/portal_screen_capture.h"
#include "shell/portal/portal_screen_permission.h"

namespace tolvarin::shell {
namespace {

// The smallest rectangle in points around every monitor.
std::optional<screenshots::ScreenRect> desktop_extent(hot_corner::CursorProbe& probe) {
    const auto sample = probe.sample();
    if (!sample || sample->monitors.empty()) return std::nullopt;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const auto& m : sample->monitors) {
        // A scale of zero or less counts as 1, so the divisions hold. A monitor 3840 pixels wide
        // at x 0 with scale 2 spans 0 to 1920 points.
        const double scale = m.scale > 0 ? m.scale : 1.0;
        const double x = m.x / scale, y = m.y / scale;
        const double r = x + m.width / scale, b = y + m.height / scale;
        left = first ? x : std::min(left, x);
        top = first ? y : std::min(top, y);
        right = first ? r : std::max(right, r);
        bottom = first ? b : std::max(bottom, b);
        first = false;
    }
    return screenshots::ScreenRect{left, top, right - left, bottom - top};
}

}  // namespace

ScreenAccess screen_access(bool wayland_session, std::shared_ptr<hot_corner::CursorProbe> probe) {
    if (!wayland_session)
        return {std::make_shared<screenshots::X11ScreenCapture>(screenshots::X11CaptureConfig::from_environment()),
                nullptr};
    auto portal = std::make_shared<portal::ScreenshotPortal>(portal::ScreenshotConfig{});
    portal::DesktopBounds bounds;
    // The function keeps the probe alive and samples it at each call. Without a probe, bounds
    // stays empty.
    if (probe) bounds = [probe] { return desktop_extent(*probe); };
    return {std::make_shared<portal::PortalScreenCapture>(portal, std::move(bounds)),
            std::make_shared<portal::PortalScreenPermission>(portal)};
}

}  // namespace tolvarin::shell
