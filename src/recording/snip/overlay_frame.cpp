/*
 * Divides a monitor's physical rectangle by its scale: at scale 2, a 3840 by 2160 monitor at x
 * 1920 gets a 1920 by 1080 frame at x 960.
 */
#include "recording/snip/overlay_frame.h"

namespace tolvarin::snip {

OverlayFrame overlay_frame(const windows::Monitor& monitor) {
    const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
    return OverlayFrame{
        .x = monitor.position.x / scale,
        .y = monitor.position.y / scale,
        .width = monitor.size.width / scale,
        .height = monitor.size.height / scale,
    };
}

}  // namespace tolvarin::snip
