#include "recording/quick/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvarin::quick {
namespace {

using I32 = std::numeric_limits<std::int32_t>;

// Sums are taken in 64 bits and pinned to the 32-bit range, so absurd
// geometry from the window system gives a position far off screen instead of
// one that wrapped around to the other side.
std::int32_t pin(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, I32::min(), I32::max())); }

// `points` in physical pixels, truncated.
std::int32_t physical(double scale, double points) {
    const double pixels = std::trunc(scale * points);
    // A scale the window system got wrong must not make the conversion
    // undefined.
    if (std::isnan(pixels)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(pixels, I32::min(), I32::max()));
}

}  // namespace

windows::PhysicalPosition popup_position(const windows::Monitor& monitor, windows::PhysicalSize window) {
    // Unsigned subtraction wraps, and the conversion keeps the low 32 bits:
    // together the signed 32-bit difference.
    const auto free_width = static_cast<std::int32_t>(monitor.size.width - window.width);
    // A quarter of a 32-bit height, truncated, is exactly the integer quotient.
    const std::int64_t quarter = monitor.size.height / 4;
    return windows::PhysicalPosition{
        .x = pin(std::int64_t{monitor.position.x} + free_width / 2),
        .y = pin(std::int64_t{monitor.position.y} + quarter),
    };
}

std::int32_t pill_margin(double scale) { return physical(scale, 16.0); }

// A GNOME header bar is 46 or 47 points high, a classic title bar less.
std::int32_t title_bar_clearance(double scale) { return physical(scale, 48.0); }

windows::PhysicalPosition pill_position(const windows::Monitor& monitor, windows::PhysicalSize window) {
    const std::int64_t margin = pill_margin(monitor.scale);
    const std::int64_t left = monitor.work_position.x, top = monitor.work_position.y;
    const std::int64_t right = left + monitor.work_size.width, bottom = top + monitor.work_size.height;
    // A bar along the top opens its menus (a tray's, a status menu) into the
    // area below it, where the pill would cover them.
    const bool bar_on_top = top > monitor.position.y;
    // Without one, the top right corner of the work area is where a
    // maximised window has its close button.
    const std::int64_t below_title_bar = top + title_bar_clearance(monitor.scale) + margin;
    return windows::PhysicalPosition{
        .x = pin(right - window.width - margin),
        .y = pin(bar_on_top ? bottom - window.height - margin : below_title_bar),
    };
}

}  // namespace tolvarin::quick
