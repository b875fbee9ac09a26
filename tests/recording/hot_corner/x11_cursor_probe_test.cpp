/*
 * Checks X11CursorProbe against a virtual X server of 320 × 200 pixels. The tests of the fixture
 * move the pointer or define monitors over a connection of their own, wait with XSync until the
 * server has done it, and then let the probe read the result over its connection. The two tests
 * outside the fixture do without that server: one asks for a display that cannot be reached, the
 * other only translates modifier masks.
 */
#include "recording/hot_corner/x11_cursor_probe.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, Status) would rename gtest's own.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "support/xvfb_session.h"

namespace tolvarin::hot_corner {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct DisplayCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed XOpenDisplay never gets
    // here.
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A virtual screen and a connection of the test's own to move the pointer.
class X11CursorProbeTest : public ::testing::Test {
protected:
    // One server serves the whole suite, so what a test changes on it, such as its monitors, lasts
    // into the next test unless it is undone.
    static void SetUpTestSuite() { screen_ = new test::XvfbSession(kWidth, kHeight); }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }

    static DisplayPtr connect() {
        DisplayPtr display(XOpenDisplay(screen_->display().c_str()));
        // Thrown because gtest's fatal assertions work only in functions that return void; gtest
        // reports the exception as a failure of the test.
        if (!display) throw std::runtime_error("cannot connect to " + screen_->display());
        return display;
    }

    static void warp(int x, int y) {
        DisplayPtr display = connect();
        // With None as the source window the move is unconditional, and with the root window as
        // the target x and y are screen coordinates.
        XWarpPointer(display.get(), None, DefaultRootWindow(display.get()), 0, 0, 0, 0, x, y);
        // Returns only after the server has handled the warp, so a sample taken next sees the new
        // position.
        XSync(display.get(), False);
    }

    static test::XvfbSession* screen_;
};

test::XvfbSession* X11CursorProbeTest::screen_ = nullptr;

TEST_F(X11CursorProbeTest, ReadsTheWarpedPointerAndTheScreen) {
    X11CursorProbe probe(screen_->display());
    // The last pair is (319, 199), the bottom right pixel, so both ends of the screen are covered.
    for (auto [x, y] : {std::pair{123, 45}, std::pair{0, 0}, std::pair{kWidth - 1, kHeight - 1}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        warp(x, y);
        const std::optional<CursorSample> sample = probe.sample();
        ASSERT_TRUE(sample.has_value());
        EXPECT_EQ(sample->cursor_x, x);
        EXPECT_EQ(sample->cursor_y, y);
        ASSERT_EQ(sample->monitors.size(), 1u);
        EXPECT_EQ(sample->monitors[0], (MonitorRect{0, 0, kWidth, kHeight, 1.0}));
        EXPECT_EQ(sample->modifiers, (std::array<bool, 4>{}));
        EXPECT_EQ(sample->session, SessionKind::Other);
    }
}

TEST_F(X11CursorProbeTest, ListsTheMonitorsThatRandrDefines) {
    DisplayPtr display = connect();
    const Window root = DefaultRootWindow(display.get());
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // XRRSetMonitor needs RandR 1.5. Version 1.5 gives 105 and passes; 1.4 gives 104 and skips the
    // test.
    if (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
        !XRRQueryVersion(display.get(), &major, &minor) || major * 100 + minor < 105) {
        GTEST_SKIP() << "the X server has no RandR 1.5";
    }
    // Two monitors side by side that no output backs.
    const std::pair<const char*, int> halves[] = {{"TOLVARIN-LEFT", 0}, {"TOLVARIN-RIGHT", kWidth / 2}};
    for (const auto& [name, x] : halves) {
        XRRMonitorInfo* info = XRRAllocateMonitor(display.get(), 0);
        info->name = XInternAtom(display.get(), name, False);
        info->x = x;
        info->y = 0;
        info->width = kWidth / 2;
        info->height = kHeight;
        info->mwidth = 100;
        info->mheight = 100;
        XRRSetMonitor(display.get(), root, info);
        // The request already carries a copy of the description, so it can be freed before the
        // XSync below.
        XRRFreeMonitors(info);
    }
    XSync(display.get(), False);

    X11CursorProbe probe(screen_->display());
    warp(200, 10);
    const std::optional<CursorSample> sample = probe.sample();

    // Taken away before the first ASSERT, which would leave the function on failure and let the
    // two monitors stay on the shared screen.
    for (const auto& [name, x] : halves) XRRDeleteMonitor(display.get(), root, XInternAtom(display.get(), name, False));
    XSync(display.get(), False);

    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->cursor_x, 200);
    // Looks for each half on its own, so neither the order of the list nor further monitors in it
    // matter.
    const auto has = [&](const MonitorRect& m) {
        return std::find(sample->monitors.begin(), sample->monitors.end(), m) != sample->monitors.end();
    };
    EXPECT_TRUE(has(MonitorRect{0, 0, kWidth / 2, kHeight, 1.0}));
    EXPECT_TRUE(has(MonitorRect{kWidth / 2, 0, kWidth / 2, kHeight, 1.0}));
}

TEST(X11CursorProbe, NoDisplayGivesNoSample) {
    X11CursorProbe probe(std::string(":65432"));
    // Asked twice: a failed attempt must leave the probe able to answer the next call in the same
    // way.
    EXPECT_EQ(probe.sample(), std::nullopt);
    EXPECT_EQ(probe.sample(), std::nullopt);
}

TEST(X11CursorProbe, ModifierMaskBits) {
    struct Case {
        const char* name;
        unsigned int mask;
        std::array<bool, 4> held;  // Alt, Ctrl, Cmd, Shift
    };
    // The places in the array do not follow the order of the bits: ShiftMask is the lowest bit and
    // goes last, while Mod1Mask, three bits up, goes first.
    const Case cases[] = {
        {"none", 0, {false, false, false, false}},
        {"alt is mod1", Mod1Mask, {true, false, false, false}},
        {"ctrl", ControlMask, {false, true, false, false}},
        {"cmd is super on mod4", Mod4Mask, {false, false, true, false}},
        {"shift", ShiftMask, {false, false, false, true}},
        {"caps lock, num lock and buttons are no modifier", LockMask | Mod2Mask | Button1Mask, {false, false, false, false}},
        {"all four", Mod1Mask | ControlMask | Mod4Mask | ShiftMask, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modifiers_from_x_mask(c.mask), c.held);
    }
}

}  // namespace
}  // namespace tolvarin::hot_corner
