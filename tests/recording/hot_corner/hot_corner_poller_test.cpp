/*
 * Feeds HotCornerPoller one made-up sample per tick and checks which ticks fire. The poller
 * carries an armed flag from tick to tick: a fire clears it and a sample outside the corner sets
 * it again. The order of the steps therefore matters, and each case starts with a poller of its
 * own.
 */
#include "recording/hot_corner/hot_corner_poller.h"

#include <vector>

#include <gtest/gtest.h>

#include "recording/hot_corner/cursor_samples.h"

namespace tolvarin::hot_corner {
namespace {

using namespace samples;

struct Step {
    CursorSample sample;
    bool fires;
};

TEST(HotCornerPoller, FiresOncePerVisit) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const CursorSample wayland_corner = make(1, 1, true, SessionKind::Wayland);
    // The zone includes x = 4 but not x = 5, so (4, 0), (5, 0), (4, 0) fires, re-arms and fires
    // again. Releasing Alt inside the zone does not re-arm: in the modifier case only the fourth
    // step fires, though Alt is pressed a second time.
    const Case cases[] = {
        {"staying in the corner fires once, leaving re-arms",
         {{middle(true), false},
          {top_left(true), true},
          {top_left(true), false},
          {top_left(true), false},
          {middle(true), false},
          {top_left(true), true},
          {top_left(true), false}}},
        {"armed at start: a first sample in the corner fires", {{top_left(true), true}}},
        {"the modifier pressed while inside fires once",
         {{middle(false), false},
          {top_left(false), false},
          {top_left(false), false},
          {top_left(true), true},
          {top_left(true), false},
          {top_left(false), false},
          {top_left(true), false}}},
        {"moving within the corner does not re-arm",
         {{make(0, 0, true), true}, {make(4, 4, true), false}, {make(2, 0, true), false}}},
        {"leaving by one pixel re-arms", {{make(4, 0, true), true}, {make(5, 0, true), false}, {make(4, 0, true), true}}},
        {"a wayland sample never fires", {{wayland_corner, false}, {wayland_corner, false}, {middle(true), false},
                                          {wayland_corner, false}}},
        {"another corner is outside the zone", {{bottom_right(true), false}, {top_left(true), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotCornerPoller poller;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(poller.tick(kTopLeftAlt, c.steps[i].sample), c.steps[i].fires);
        }
    }
}

TEST(HotCornerPoller, DisabledInsideKeepsTheEdgeState) {
    HotCornerConfig off = kTopLeftAlt;
    off.enabled = false;
    HotCornerPoller poller;
    // A disabled tick must not use up the visit. Had it cleared the flag, the enabled tick below
    // would stay silent.
    EXPECT_FALSE(poller.tick(off, top_left(true)));
    EXPECT_TRUE(poller.armed);
    // Switched on while the cursor stays in the corner: it fires now.
    EXPECT_TRUE(poller.tick(kTopLeftAlt, top_left(true)));
    EXPECT_FALSE(poller.armed);
}

}  // namespace
}  // namespace tolvarin::hot_corner
