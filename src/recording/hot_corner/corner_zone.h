#pragma once

#include "core/settings/hot_corner_config.h"
#include "recording/hot_corner/cursor_probe.h"

namespace tolvarin::hot_corner {

// Whether the cursor is within 4 points (counted in physical pixels, so
// 4 × scale) of the corner, both ways, on the first monitor that holds it.
// A monitor holds the pixels from x to x + width − 1; the pixel at x + width
// belongs to the next monitor.
bool in_corner_zone(Corner corner, const CursorSample& sample);

// Enabled, not a Wayland session, the modifier held and the cursor in the
// corner's zone.
bool should_fire(const HotCornerConfig& config, const CursorSample& sample);

}  // namespace tolvarin::hot_corner
