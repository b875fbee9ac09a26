#pragma once

#include <cstdint>

#include "recording/windows/monitor.h"

namespace tolvarin::quick {

// Where the quick-start popup goes on `monitor`: centred horizontally (the
// free width as a signed 32-bit value, halved toward zero, so a window wider
// than the monitor overhangs both sides alike) with its top a quarter of the
// monitor's height below the monitor's top.
windows::PhysicalPosition popup_position(const windows::Monitor& monitor, windows::PhysicalSize window);

// The pill's distance from the monitor's edges: 16 points in physical
// pixels, truncated.
std::int32_t pill_margin(double scale);

// The height kept free for a window's title bar, and so for its close,
// maximise and minimise buttons: 48 points in physical pixels, truncated.
std::int32_t title_bar_clearance(double scale);

// Where the pill goes on `monitor`: inside its work area, where no panel or
// bar is, `pill_margin` in from the right edge; at the bottom when a bar runs
// along the monitor's top (its menus open below it), else at the top but
// below where a maximised window's title bar and its buttons are.
windows::PhysicalPosition pill_position(const windows::Monitor& monitor, windows::PhysicalSize window);

}  // namespace tolvarin::quick
