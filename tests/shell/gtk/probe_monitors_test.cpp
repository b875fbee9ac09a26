/*
 * Hands fixed pointer readings to a fake probe, then checks which monitor the lookup picks, by its
 * left position and its scale.
 */
#include <gtest/gtest.h>

#include "fakes/fake_cursor_probe.h"
#include "shell/gtk/gtk_quick_windows.h"

namespace tolvarin::shell {
namespace {

hot_corner::CursorSample two_monitors(double x, double y) {
    hot_corner::CursorSample s;
    // The monitors meet at x 1920 and differ in height and scale, so a wrong pick shows.
    s.monitors = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 2.0}};
    s.cursor_x = x;
    s.cursor_y = y;
    return s;
}

TEST(ProbeMonitors, TheMonitorUnderThePointerWithLeftAndTopEdgesInside) {
    struct Case {
        const char* name;
        std::optional<hot_corner::CursorSample> sample;
        std::optional<std::int32_t> left;  // of the monitor found; none: no monitor
    };
    // At (10, 1080) the first monitor's rows have ended at 1079, and the taller second one starts
    // only at x 1920, so neither holds the point.
    const Case cases[] = {
        {"first monitor's corner", two_monitors(0, 0), 0},
        {"second monitor's left edge", two_monitors(1920, 5), 1920},
        {"first monitor's bottom edge", two_monitors(10, 1080), std::nullopt},
        {"no reading", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeCursorProbe probe;
        probe.set_rest(c.sample);
        auto found = probe_monitor_under_cursor(probe);
        // Stops the test on a mismatch, so c.left holds a value wherever it is dereferenced below.
        ASSERT_EQ(found.has_value(), c.left.has_value());
        if (found) {
            EXPECT_EQ(found->position.x, *c.left);
        }
    }
}

TEST(ProbeMonitors, TheMonitorUnderThePointerKeepsItsScale) {
    test::FakeCursorProbe probe;
    probe.set_rest(two_monitors(3000, 10));
    auto under = probe_monitor_under_cursor(probe);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->scale, 2.0);
}

}  // namespace
}  // namespace tolvarin::shell
