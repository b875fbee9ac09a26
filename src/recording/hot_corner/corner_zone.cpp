/*
 * Decides from a single cursor sample whether the pointer is in the configured corner and whether
 * that may fire. Nothing is remembered between calls; the once-per-visit state lives in the
 * poller's tick, which calls both functions.
 */
#include "recording/hot_corner/corner_zone.h"

namespace tolvarin::hot_corner {
namespace {

// How far into a corner still counts, in points.
constexpr double kZonePoints = 4.0;

bool holds(const MonitorRect& m, double x, double y) {
    return m.x <= x && x < m.x + m.width && m.y <= y && y < m.y + m.height;
}

}  // namespace

bool in_corner_zone(Corner corner, const CursorSample& sample) {
    const double x = sample.cursor_x;
    const double y = sample.cursor_y;
    for (const MonitorRect& m : sample.monitors) {
        if (!holds(m, x, y)) continue;
        const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
        const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
        // The far edge's last pixel is at distance 0, hence the − 1: with x 0, width 1920 and
        // scale 1, a cursor at 1915 gives 4 and counts, 1914 gives 5 and does not.
        const double dx = left ? x - m.x : m.x + m.width - 1 - x;
        const double dy = top ? y - m.y : m.y + m.height - 1 - y;
        const double limit = kZonePoints * m.scale;
        return dx <= limit && dy <= limit;
    }
    return false;
}

bool should_fire(const HotCornerConfig& config, const CursorSample& sample) {
    return config.enabled && sample.session != SessionKind::Wayland && sample.held(config.modifier) &&
           in_corner_zone(config.corner, sample);
}

}  // namespace tolvarin::hot_corner
