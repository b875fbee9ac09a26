/*
 * Pins the arithmetic that places the popup and the pill, in physical pixels, with tables of
 * monitors and window sizes. The popup is placed by the monitor's own rectangle, the pill by its
 * work area and scale, with pill_margin supplying the gap to the edges. Origins may be negative
 * and windows may be larger than the monitor, so the cases also fix how signs and rounding behave.
 */
#include "recording/quick/window_placement.h"

#include <limits>

#include <gtest/gtest.h>

namespace tolvarin::quick {
namespace {

using windows::Monitor;
using windows::PhysicalPosition;
using windows::PhysicalSize;

// A monitor without bars: its work area equals its full area.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0) {
    return Monitor{.position = {x, y}, .size = {width, height}, .work_position = {x, y},
                   .work_size = {width, height}, .scale = scale};
}

// x is the monitor's left edge plus half the free width; y is its top plus a quarter of its
// height, whatever the window's height. For the second monitor that gives 1920 + (3840 - 800) / 2
// = 3440 and 200 + 2160 / 4 = 740. Sizes are unsigned, so the free width has to be computed
// signed: 1000 - 1200 must give -200 and not wrap.
TEST(PopupPosition, CentredAQuarterDown) {
    struct Case {
        const char* name;
        Monitor monitor;
        PhysicalSize window;
        PhysicalPosition expected;
    };
    const Case cases[] = {
        {"primary", monitor(0, 0, 1920, 1080), {400, 300}, {760, 270}},
        {"odd free width truncates", monitor(0, 0, 1921, 1080), {400, 300}, {760, 270}},
        {"odd height truncates", monitor(0, 0, 1920, 1083), {400, 300}, {760, 270}},
        {"monitor left of primary", monitor(-1920, 0, 1920, 1080), {400, 300}, {-1160, 270}},
        {"monitor above primary", monitor(0, -1440, 2560, 1440), {400, 300}, {1080, -1080}},
        {"second monitor right", monitor(1920, 200, 3840, 2160, 2.0), {800, 600}, {3440, 740}},
        {"window as wide as the monitor", monitor(100, 0, 400, 400), {400, 300}, {100, 100}},
        {"window wider than the monitor", monitor(0, 0, 1000, 800), {1200, 300}, {-100, 200}},
        // -201 / 2 is -100: halving goes toward zero, not down.
        {"odd overhang halves toward zero", monitor(0, 0, 1000, 800), {1201, 300}, {-100, 200}},
        {"overhang on a negative monitor", monitor(-1000, -500, 1000, 800), {1201, 300}, {-1100, -300}},
        {"empty monitor", monitor(0, 0, 0, 0), {400, 300}, {-200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popup_position(c.monitor, c.window), c.expected);
    }
}

// Takes the monitor by value and changes only the work area. The full area stays as it was, and
// the difference between the two tops is what reveals a bar on top.
Monitor with_work_area(Monitor m, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    m.work_position = {x, y};
    m.work_size = {width, height};
    return m;
}

// x is the work area's right edge less the window's width and the margin, so a window that is too
// wide overhangs on the left: 800 - 1000 - 16 = -216. If the work area starts at the monitor's
// top, y is that top plus 48 points and the margin. If it starts lower, y is measured up from the
// bottom: 30 + 690 - 44 - 16 = 660.
TEST(PillPosition, InsideTheWorkAreaAwayFromTheBars) {
    struct Case {
        const char* name;
        Monitor monitor;
        PhysicalSize window;
        PhysicalPosition expected;
    };
    const Case cases[] = {
        // No bar on top: right, below a maximised window's title bar and its
        // buttons (48 points) and the margin.
        {"no bar: top right", monitor(0, 0, 1920, 1080), {200, 48}, {1704, 64}},
        {"scale 2", monitor(0, 0, 3840, 2160, 2.0), {400, 96}, {3408, 128}},
        {"scale 1.5", monitor(0, 0, 2880, 1620, 1.5), {300, 72}, {2556, 96}},
        // 1.1 × 16 = 17.6 and 1.1 × 48 = 52.8, truncated to 17 and 52.
        {"fractional margin truncates", monitor(0, 0, 1920, 1080, 1.1), {200, 48}, {1703, 69}},
        {"primary at a negative origin", monitor(-1280, -200, 1280, 1024), {200, 48}, {-216, -136}},
        {"window wider than the monitor", monitor(0, 0, 800, 600), {1000, 48}, {-216, 64}},
        // A bar at the top (swaybar, GNOME's top bar, waybar) drops its
        // menus below it: the pill goes to the bottom of the work area.
        {"bar on top", with_work_area(monitor(0, 0, 1280, 720), 0, 30, 1280, 690), {260, 44}, {1004, 660}},
        {"bar on top, scale 2", with_work_area(monitor(0, 0, 2560, 1440, 2.0), 0, 64, 2560, 1376), {520, 88},
         {2008, 1320}},
        // A bar at the bottom or the side only narrows the area.
        {"bar at the bottom", with_work_area(monitor(0, 0, 1280, 720), 0, 0, 1280, 690), {260, 44}, {1004, 64}},
        {"dock on the right", with_work_area(monitor(0, 0, 1280, 720), 0, 0, 1200, 720), {260, 44}, {924, 64}},
        // A bar along the left edge of a second monitor: the area's own top.
        {"bar on the left, monitor below", with_work_area(monitor(0, 1080, 1920, 1080), 40, 1080, 1880, 1080),
         {260, 44}, {1644, 1144}},
        {"second monitor with a top bar", with_work_area(monitor(1280, 0, 1920, 1080), 1280, 28, 1920, 1052),
         {260, 44}, {2924, 1020}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pill_position(c.monitor, c.window), c.expected);
    }
}

// The margin is 16 points times the scale, cut toward zero: 0.9 gives 14.4 and so 14. Converting
// NaN or an infinity to an integer is undefined in C++, so those scales need a fixed answer: 0 and
// the largest int32.
TEST(PillMargin, OddScalesStayDefined) {
    struct Case {
        const char* name;
        double scale;
        std::int32_t margin;
    };
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"below one", 0.9, 14},
        {"negative truncates toward zero", -1.1, -17},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pill_margin(c.scale), c.margin);
    }
}

}  // namespace
}  // namespace tolvarin::quick
