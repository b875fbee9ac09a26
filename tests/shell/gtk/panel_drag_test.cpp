// The test framework first: X11's headers define None, which it uses as a name.
#include <gtest/gtest.h>

#include "shell/gtk/panel_drag.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/xvfb_session.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// The program's end destroys its windows once the main loop has stopped, so
// a drag in progress then (the first button still down on the pill) sees no
// poll and no end from the pointer. It ends with its window all the same:
// nothing of it (its hold on the window, its poll, its overlay and the
// overlay's thread) is left to run beside the exit.
TEST(PanelDrag, ADragInProgressEndsWithItsWindowWithoutTheMainLoop) {
    test::XvfbSession xvfb(640, 480);
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.available());
    test::ScopedEnv display("DISPLAY", xvfb.display());
    test::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test::ScopedEnv backend("GDK_BACKEND", "x11");
    test::ScopedEnv no_bridge("NO_AT_BRIDGE", "1");
    test::ScopedEnv settings("GSETTINGS_BACKEND", "memory");
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    test::ScopedEnv sway("SWAYSOCK", std::nullopt);
    test::ScopedEnv i3("I3SOCK", std::nullopt);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_move(GTK_WINDOW(window), 100, 100);
    gtk_widget_show(window);
    gdk_display_sync(gdk_display_get_default());

    // A hand presses the first button on the window, and holds it.
    const std::unique_ptr<::Display, decltype(&XCloseDisplay)> hand(XOpenDisplay(xvfb.display().c_str()),
                                                                   &XCloseDisplay);
    ASSERT_TRUE(hand);
    XTestFakeMotionEvent(hand.get(), 0, 150, 150, CurrentTime);
    XTestFakeButtonEvent(hand.get(), 1, True, CurrentTime);
    XSync(hand.get(), False);

    // The test's own hold, so that the window can be looked at once destroyed.
    g_object_ref(window);
    const guint held_before = G_OBJECT(window)->ref_count;
    drag_panel(GTK_WINDOW(window));
    ASSERT_GT(G_OBJECT(window)->ref_count, held_before) << "no drag began";

    // As the end does it: destroyed, and no main loop runs after.
    gtk_widget_destroy(window);
    EXPECT_EQ(G_OBJECT(window)->ref_count, 1u) << "the drag still holds its window";

    XTestFakeButtonEvent(hand.get(), 1, False, CurrentTime);
    XSync(hand.get(), False);
    // What the drag left runs now, so that the test ends clean.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (G_OBJECT(window)->ref_count > 1 && std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(20ms);
    }
    g_object_unref(window);
}

}  // namespace
}  // namespace tolvarin::shell
