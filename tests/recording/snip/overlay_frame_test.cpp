/*
 * Checks that a monitor's rectangle in physical pixels becomes the overlay's frame by dividing
 * position and size by the monitor's scale. A table of monitors is run through overlay_frame and
 * each result is compared whole.
 */
#include "recording/snip/overlay_frame.h"

#include <gtest/gtest.h>

namespace tolvarin::snip {
namespace {

windows::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
    return windows::Monitor{.position = {x, y}, .size = {w, h}, .work_position = {x, y}, .work_size = {w, h},
                            .scale = scale};
}

TEST(OverlayFrame, CoversTheMonitorInLogicalPixels) {
    struct Case {
        const char* name;
        windows::Monitor monitor;
        OverlayFrame frame;
    };
    // At scale 2, 3840 / 2 = 1920 gives x, and 3024 × 1964 becomes 1512 × 982. A scale of zero or
    // below is taken as 1, so 10, 20, 300, 200 comes back unchanged.
    const Case cases[] = {
        {"primary at scale 1", monitor(0, 0, 1920, 1080, 1.0), {0, 0, 1920, 1080}},
        {"right of the primary", monitor(1920, 0, 1280, 1024, 1.0), {1920, 0, 1280, 1024}},
        {"below and left of the origin", monitor(-1280, 1080, 1280, 720, 1.0), {-1280, 1080, 1280, 720}},
        {"scale 2", monitor(3840, 0, 3024, 1964, 2.0), {1920, 0, 1512, 982}},
        {"scale 1.5", monitor(0, 0, 2880, 1620, 1.5), {0, 0, 1920, 1080}},
        {"scale 0 counts as 1", monitor(10, 20, 300, 200, 0.0), {10, 20, 300, 200}},
        {"negative scale counts as 1", monitor(10, 20, 300, 200, -2.0), {10, 20, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay_frame(c.monitor), c.frame);
    }
}

}  // namespace
}  // namespace tolvarin::snip
