// The test framework first: X11's headers define None, which it uses as a name.
#include <gtest/gtest.h>

#include "shell/gtk/window_activation.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/xvfb_session.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// What a window manager sees of a window being mapped, read over a second
// connection: the user time the window carries when its map arrives.
class MapWatcher {
public:
    MapWatcher(const std::string& display, ::Window window)
        : x_(XOpenDisplay(display.c_str()), &XCloseDisplay), window_(window) {
        if (!x_) return;
        user_time_ = XInternAtom(x_.get(), "_NET_WM_USER_TIME", False);
        XSelectInput(x_.get(), window_, PropertyChangeMask | StructureNotifyMask);
        XSync(x_.get(), False);
    }
    bool connected() const { return x_ != nullptr; }

    // The window's user time when it was mapped (none: it had none then);
    // false when no map came within the wait.
    bool wait_map(std::optional<unsigned long>& user_time_then) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(x_.get()) > 0) {
                XEvent event;
                XNextEvent(x_.get(), &event);
                if (event.type == PropertyNotify && event.xproperty.atom == user_time_ &&
                    event.xproperty.state == PropertyNewValue)
                    set_before_map_ = read_user_time();
                if (event.type == MapNotify) {
                    user_time_then = set_before_map_;
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::optional<unsigned long> read_user_time() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.get(), window_, user_time_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) != Success)
            return std::nullopt;
        std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, &XFree);
        if (format != 32 || count != 1 || !data) return std::nullopt;
        return *reinterpret_cast<unsigned long*>(data);
    }

    std::unique_ptr<::Display, decltype(&XCloseDisplay)> x_;
    ::Window window_;
    Atom user_time_ = None;
    std::optional<unsigned long> set_before_map_;
};

// A window shown for the user already carries the server's time when its
// map reaches the window manager, so one that guards the focus (GNOME's)
// lets it take the keyboard instead of only marking it as wanting attention.
TEST(ShowActivated, MapsTheWindowWithTheServersTimeAsItsUserTime) {
    test::XvfbSession xvfb(640, 480);
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.available());
    test::ScopedEnv display("DISPLAY", xvfb.display());
    test::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test::ScopedEnv backend("GDK_BACKEND", "x11");
    test::ScopedEnv no_bridge("NO_AT_BRIDGE", "1");
    test::ScopedEnv settings("GSETTINGS_BACKEND", "memory");
    test::ScopedEnv sway("SWAYSOCK", std::nullopt);
    test::ScopedEnv i3("I3SOCK", std::nullopt);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_realize(window);
    GdkWindow* surface = gtk_widget_get_window(window);
    ASSERT_TRUE(surface && GDK_IS_X11_WINDOW(surface));
    MapWatcher watcher(xvfb.display(), GDK_WINDOW_XID(surface));
    ASSERT_TRUE(watcher.connected());
    const guint32 before = gdk_x11_get_server_time(surface);

    show_activated(GTK_WINDOW(window));
    gdk_display_sync(gdk_display_get_default());

    std::optional<unsigned long> user_time;
    ASSERT_TRUE(watcher.wait_map(user_time)) << "the window was never mapped";
    ASSERT_TRUE(user_time.has_value()) << "the window was mapped without a user time";
    EXPECT_GE(*user_time, before);
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tolvarin::shell
