/*
 * Builds cursor samples shared by the poller and runtime tests: a position, the Alt state and a
 * session on a single monitor.
 */
#pragma once

#include "recording/hot_corner/cursor_probe.h"

namespace tolvarin::hot_corner::samples {

// One 1920 × 1080 monitor at scale 1; samples in and out of its corners.
inline CursorSample make(double x, double y, bool alt, SessionKind session = SessionKind::X11) {
    CursorSample s;
    s.monitors = {{0, 0, 1920, 1080, 1.0}};
    s.cursor_x = x;
    s.cursor_y = y;
    // Alt, Ctrl, Cmd, Shift, in that order.
    s.modifiers = {alt, false, false, false};
    s.session = session;
    return s;
}

inline CursorSample top_left(bool alt) { return make(1, 1, alt); }
// The last pixel is (1919, 1079), so this lies one pixel in.
inline CursorSample bottom_right(bool alt) { return make(1918, 1078, alt); }
inline CursorSample middle(bool alt) { return make(960, 540, alt); }

inline constexpr HotCornerConfig kTopLeftAlt{.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Alt};

}  // namespace tolvarin::hot_corner::samples
