#pragma once

#include "recording/windows/monitor.h"

namespace tolvarin::snip {

// Where the overlay window goes: the desktop's top-left origin, in the
// toolkit's logical pixels (physical pixels divided by the scale).
struct OverlayFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const OverlayFrame&, const OverlayFrame&) = default;
};

// The frame that covers the monitor exactly. A scale of 0 or less counts
// as 1. The desktop's origin is its top-left corner on every monitor, so
// unlike a bottom-left system no other monitor's height enters the sum.
OverlayFrame overlay_frame(const windows::Monitor& monitor);

}  // namespace tolvarin::snip
