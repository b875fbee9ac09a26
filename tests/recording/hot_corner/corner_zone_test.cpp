/*
 * Checks the corner geometry and the firing decision with two tables of cursor samples. The first
 * table varies monitors, corner and position and calls in_corner_zone directly. The second stays
 * on one monitor at its top edge and varies the config, held keys, session and x passed to
 * should_fire. Both build their samples through one helper, and each row's name is traced so that
 * a failure points to its case.
 */
#include "recording/hot_corner/corner_zone.h"

#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::hot_corner {
namespace {

// Leaves the modifiers at their default and sets an X11 session. The firing test must therefore
// overwrite both afterwards, or its rows would not test what they list.
CursorSample at(std::vector<MonitorRect> monitors, double x, double y) {
    CursorSample s;
    s.monitors = std::move(monitors);
    s.cursor_x = x;
    s.cursor_y = y;
    s.session = SessionKind::X11;
    return s;
}

// Position, size and scale, in the same units as the cursor. kRight starts at x 1920, exactly
// where kLeft ends, and is 56 shorter. kSmallMirror shares kLeft's origin so that the two overlap,
// and kLeftOfPrimary covers x from -1280 to -1.
const MonitorRect kRetina{0, 0, 3024, 1964, 2.0};
const MonitorRect kLeft{0, 0, 1920, 1080, 1.0};
const MonitorRect kRight{1920, 0, 1280, 1024, 1.0};
const MonitorRect kSmallMirror{0, 0, 1280, 720, 1.0};
const MonitorRect kLeftOfPrimary{-1280, 0, 1280, 1024, 1.0};

// The distance is counted from the monitor's last pixel and must be within the limit on both axes.
// At scale 2 the limit is 8: the last column is 3023, so x 3015 is 8 away and inside, while 3014
// is 9 away and outside.
TEST(CornerZone, FourPointsTimesTheScaleOnTheFirstMonitorHoldingTheCursor) {
    struct Case {
        const char* name;
        std::vector<MonitorRect> monitors;
        Corner corner;
        double x, y;
        bool in_zone;
    };
    // Right and bottom edges are exclusive: x 1920 is off kLeft and belongs to kRight if that is
    // present. For overlapping monitors the list order decides: x 1278 is 1 from kSmallMirror's
    // last column but 641 from kLeft's.
    const Case cases[] = {
        {"scale 2 top-right, distance 8 both ways", {kRetina}, Corner::TopRight, 3015, 8, true},
        {"scale 2 top-right, distance 9 across", {kRetina}, Corner::TopRight, 3014, 8, false},
        {"scale 2 top-right, distance 9 down", {kRetina}, Corner::TopRight, 3015, 9, false},
        {"scale 2 top-right, the corner pixel", {kRetina}, Corner::TopRight, 3023, 0, true},
        {"scale 2 bottom-right", {kRetina}, Corner::BottomRight, 3020, 1960, true},
        {"scale 2 bottom-left", {kRetina}, Corner::BottomLeft, 8, 1955, true},
        {"scale 2 bottom-left, too high", {kRetina}, Corner::BottomLeft, 8, 1954, false},
        {"scale 1 top-left, distance 4", {kLeft}, Corner::TopLeft, 4, 4, true},
        {"scale 1 top-left, distance 5", {kLeft}, Corner::TopLeft, 5, 0, false},
        {"wrong corner", {kLeft}, Corner::BottomRight, 0, 0, false},
        {"x + width is the next monitor's first pixel", {kLeft, kRight}, Corner::TopLeft, 1920, 0, true},
        {"x + width is not this monitor's corner", {kLeft, kRight}, Corner::TopRight, 1920, 0, false},
        {"the last pixel of the left monitor", {kLeft, kRight}, Corner::TopRight, 1919, 0, true},
        {"x + width with no monitor beyond", {kLeft}, Corner::TopRight, 1920, 0, false},
        {"y + height with no monitor below", {kLeft}, Corner::BottomLeft, 0, 1080, false},
        {"first match decides: the large monitor is first", {kLeft, kSmallMirror}, Corner::TopRight, 1278, 2, false},
        {"first match decides: the small monitor is first", {kSmallMirror, kLeft}, Corner::TopRight, 1278, 2, true},
        {"monitor left of the origin", {kLeft, kLeftOfPrimary}, Corner::TopLeft, -1280, 3, true},
        {"outside every monitor", {kLeft, kRight}, Corner::BottomRight, 3199, 1030, false},
        {"no monitors", {}, Corner::TopLeft, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_corner_zone(c.corner, at(c.monitors, c.x, c.y)), c.in_zone);
    }
}

// The rows that must not fire each spoil one condition of a row that does, so a failure names the
// check that broke. Of the session kinds listed, Wayland alone blocks firing, even with the cursor
// in the corner and the key held.
TEST(ShouldFire, NeedsEnabledModifierZoneAndNoWayland) {
    struct Case {
        const char* name;
        HotCornerConfig config;
        // Copied straight into the sample, so this order has to match the one should_fire reads.
        std::array<bool, 4> held;  // Alt, Ctrl, Cmd, Shift
        SessionKind session;
        double x;
        bool fires;
    };
    const HotCornerConfig alt{.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Alt};
    const Case cases[] = {
        {"all met", alt, {true, false, false, false}, SessionKind::X11, 0, true},
        {"other session kind", alt, {true, false, false, false}, SessionKind::Other, 0, true},
        {"disabled", {.enabled = false, .corner = Corner::TopLeft, .modifier = Modifier::Alt},
         {true, false, false, false}, SessionKind::X11, 0, false},
        {"wayland sample", alt, {true, false, false, false}, SessionKind::Wayland, 0, false},
        {"another key held", alt, {false, true, true, true}, SessionKind::X11, 0, false},
        {"out of the zone", alt, {true, false, false, false}, SessionKind::X11, 5, false},
        {"ctrl", {.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Ctrl},
         {false, true, false, false}, SessionKind::X11, 0, true},
        {"cmd", {.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Cmd},
         {false, false, true, false}, SessionKind::X11, 0, true},
        {"shift", {.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Shift},
         {false, false, false, true}, SessionKind::X11, 0, true},
        {"shift wanted, cmd held", {.enabled = true, .corner = Corner::TopLeft, .modifier = Modifier::Shift},
         {false, false, true, false}, SessionKind::X11, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With y at 0 and scale 1 the zone reaches x 4, which makes 5 the first column outside it.
        CursorSample sample = at({kLeft}, c.x, 0);
        sample.modifiers = c.held;
        sample.session = c.session;
        EXPECT_EQ(should_fire(c.config, sample), c.fires);
    }
}

}  // namespace
}  // namespace tolvarin::hot_corner
