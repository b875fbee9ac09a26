// The test framework first: X11's headers define None, which it uses as a name.
#include <gtest/gtest.h>

#include "shell/gtk/panel_drag.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/xvfb_session.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// A virtual display and a session bus for the process: GTK opens its display
// once and keeps it for every test after.
struct Desktop {
    test::XvfbSession xvfb{640, 480};
    test::PrivateSessionBus bus;
    test::ScopedEnv display{"DISPLAY", xvfb.display()};
    test::ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    test::ScopedEnv backend{"GDK_BACKEND", "x11"};
    test::ScopedEnv no_bridge{"NO_AT_BRIDGE", "1"};
    test::ScopedEnv settings{"GSETTINGS_BACKEND", "memory"};
    test::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnv sway{"SWAYSOCK", std::nullopt};
    test::ScopedEnv i3{"I3SOCK", std::nullopt};
};

// Brings up the desktop and GTK on it; whether both are there.
::testing::AssertionResult gtk_on_a_desktop_of_our_own() {
    static Desktop desktop;
    if (!desktop.bus.available()) return ::testing::AssertionFailure() << "no session bus";
    if (!gtk_init_check(nullptr, nullptr)) return ::testing::AssertionFailure() << "GTK did not start";
    return ::testing::AssertionSuccess();
}

// A panel of 200 by 100 at (100, 100), shown.
GtkWidget* shown_panel() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_move(GTK_WINDOW(window), 100, 100);
    gtk_widget_show(window);
    gdk_display_sync(gdk_display_get_default());
    return window;
}

// The pointer of a hand on the display.
struct Hand {
    explicit Hand(const std::string& display) : x(XOpenDisplay(display.c_str()), &XCloseDisplay) {}
    void move(int to_x, int to_y) {
        XTestFakeMotionEvent(x.get(), 0, to_x, to_y, CurrentTime);
        XSync(x.get(), False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(x.get(), 1, down ? True : False, CurrentTime);
        XSync(x.get(), False);
    }
    std::unique_ptr<::Display, decltype(&XCloseDisplay)> x;
};

// A shown panel with the hand's first button pressed on it at (150, 150)
// and held.
struct PressedPanel {
    PressedPanel() {
        hand.move(150, 150);
        hand.button(true);
    }
    GtkWidget* window = shown_panel();
    Hand hand{std::getenv("DISPLAY")};
};

// Runs the main loop until the window's place on the X server is (x, y);
// whether it got there.
bool reaches(GtkWidget* window, int x, int y) {
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < guard) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        int at_x = 0, at_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &at_x, &at_y);
        if (at_x == x && at_y == y) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The program's end destroys its windows once the main loop has stopped, so
// a drag in progress then (the first button still down on the pill) sees no
// poll and no end from the pointer. It ends with its window all the same:
// nothing of it (its hold on the window, its poll, its overlay and the
// overlay's thread) is left to run beside the exit.
TEST(PanelDrag, ADragInProgressEndsWithItsWindowWithoutTheMainLoop) {
    ASSERT_TRUE(gtk_on_a_desktop_of_our_own());
    PressedPanel pressed;
    GtkWidget* window = pressed.window;
    ASSERT_TRUE(pressed.hand.x);

    // The test's own hold, so that the window can be looked at once destroyed.
    g_object_ref(window);
    const guint held_before = G_OBJECT(window)->ref_count;
    drag_panel(GTK_WINDOW(window));
    ASSERT_GT(G_OBJECT(window)->ref_count, held_before) << "no drag began";

    // As the end does it: destroyed, and no main loop runs after.
    gtk_widget_destroy(window);
    EXPECT_EQ(G_OBJECT(window)->ref_count, 1u) << "the drag still holds its window";

    pressed.hand.button(false);
    // What the drag left runs now, so that the test ends clean.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (G_OBJECT(window)->ref_count > 1 && std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(20ms);
    }
    g_object_unref(window);
}

// The drag is asked for once the page's script has seen the press, by which
// time the hand may have moved on: the point pressed stays under the hand
// all the same, from the first poll on.
TEST(PanelDrag, ThePressedPointStaysUnderAHandThatMovedBeforeTheDragBegan) {
    ASSERT_TRUE(gtk_on_a_desktop_of_our_own());
    PressedPanel pressed;
    ASSERT_TRUE(pressed.hand.x);
    pressed.hand.move(170, 150);

    drag_panel(GTK_WINDOW(pressed.window), ScreenPoint{150, 150});
    EXPECT_TRUE(reaches(pressed.window, 120, 100)) << "the pill lags the hand by what it moved before the drag";
    pressed.hand.move(190, 160);
    EXPECT_TRUE(reaches(pressed.window, 140, 110));

    pressed.hand.button(false);
    gtk_widget_destroy(pressed.window);
}

// A hand that lets go and takes hold again at once, between two polls: the
// drag under way never saw the release and goes on. The page passes the
// second press on late, after the hand has moved on again with no poll
// between: the pill still goes all the way to the hand, keeping the point
// held under it, and does not stay behind it by that last move.
TEST(PanelDrag, APressPassedOnLateGoesOnFromWhereTheHandIsNotFromTheLastPoll) {
    ASSERT_TRUE(gtk_on_a_desktop_of_our_own());
    PressedPanel pressed;
    ASSERT_TRUE(pressed.hand.x);
    drag_panel(GTK_WINDOW(pressed.window), ScreenPoint{150, 150});
    pressed.hand.move(170, 150);
    ASSERT_TRUE(reaches(pressed.window, 120, 100));

    // No main loop runs from here to the second drag: no poll comes between.
    pressed.hand.button(false);
    pressed.hand.button(true);
    pressed.hand.move(230, 190);
    drag_panel(GTK_WINDOW(pressed.window), ScreenPoint{170, 150});
    EXPECT_TRUE(reaches(pressed.window, 180, 140)) << "the pill stays behind the hand by its last move";
    pressed.hand.move(250, 200);
    EXPECT_TRUE(reaches(pressed.window, 200, 150));

    pressed.hand.button(false);
    gtk_widget_destroy(pressed.window);
}

}  // namespace
}  // namespace tolvarin::shell
