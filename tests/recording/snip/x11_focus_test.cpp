/*
 * Tests finding the active window and asking for it back, on a real X server run by Xvfb. X11Focus
 * is given the display's name, while the fixture uses a connection of its own to set properties
 * and syncs them before X11Focus looks. remember reads the announced window and its process;
 * activate sends a client message, which the fixture picks out of its event queue.
 */
#include "recording/snip/x11_focus.h"

#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, Status) would rename gtest's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/xvfb_session.h"

namespace tolvarin::snip::focus {
namespace {

// Handed to X11Focus as its own process id, so that a window passes for its own just by carrying
// this number.
constexpr pid_t kSelf = 4000;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A desktop without a window manager: the test plays the window manager's
// part, announcing the active window and watching for activation requests.
class X11FocusTest : public ::testing::Test {
protected:
    // One server serves the whole suite, while each test opens its own connection. Windows a test
    // creates go when that connection closes, but properties on the root window do not depend on
    // it.
    static void SetUpTestSuite() { screen_ = new test::XvfbSession(200, 100); }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }

    void SetUp() override {
        display_.reset(XOpenDisplay(screen_->display().c_str()));
        ASSERT_TRUE(display_);
        root_ = DefaultRootWindow(dpy());
        window_ = XCreateSimpleWindow(dpy(), root_, 0, 0, 50, 50, 0, 0, 0);
        // An announcement left on the shared root window by an earlier test could otherwise be
        // read in this one.
        XDeleteProperty(dpy(), root_, atom("_NET_ACTIVE_WINDOW"));
        XSync(dpy(), False);
    }

    Display* dpy() const { return display_.get(); }
    Atom atom(const char* name) const { return XInternAtom(dpy(), name, False); }

    void set_cardinal(Window w, const char* name, Atom type, unsigned long value) {
        // Xlib takes property data of format 32 as an array of long, even where long has 64 bits.
        // Passing the address of a 32-bit integer would make it read past the end.
        const long data = static_cast<long>(value);
        XChangeProperty(dpy(), w, atom(name), type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&data),
                        1);
        XSync(dpy(), False);
    }

    void announce_active(Window w) { set_cardinal(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, w); }

    X11Focus focus() const { return X11Focus(screen_->display(), kSelf); }

    // The next client message sent to the root window, or nothing within 5 s.
    std::optional<XClientMessageEvent> next_client_message() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // Events may already sit in Xlib's own queue, where poll on the socket cannot see
            // them, so the queue is emptied before sleeping. Events of other types are dropped on
            // the way.
            while (XPending(dpy()) > 0) {
                XEvent event;
                XNextEvent(dpy(), &event);
                if (event.type == ClientMessage) return event.xclient;
            }
            // The sleep is at most 50 ms so that the loop comes back to check its deadline.
            pollfd fd{ConnectionNumber(dpy()), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return std::nullopt;
    }

    static test::XvfbSession* screen_;
    DisplayPtr display_;
    Window root_ = 0;
    Window window_ = 0;
};

test::XvfbSession* X11FocusTest::screen_ = nullptr;

TEST_F(X11FocusTest, RemembersTheActiveWindowAndItsProcess) {
    set_cardinal(window_, "_NET_WM_PID", XA_CARDINAL, 1234);
    announce_active(window_);
    EXPECT_EQ(focus().remember(), (FrontmostApp{.window = window_, .pid = 1234}));
}

TEST_F(X11FocusTest, RemembersNothingOfItsOwnOrWhenNothingIsActive) {
    EXPECT_EQ(focus().remember(), std::nullopt);  // no announcement at all

    announce_active(None);
    EXPECT_EQ(focus().remember(), std::nullopt);

    // This time the active window is real but belongs to kSelf, and the program's own window must
    // not count as the application to return to.
    set_cardinal(window_, "_NET_WM_PID", XA_CARDINAL, kSelf);
    announce_active(window_);
    EXPECT_EQ(focus().remember(), std::nullopt);
}

TEST_F(X11FocusTest, AWindowWithoutProcessIsStillRemembered) {
    announce_active(window_);
    EXPECT_EQ(focus().remember(), (FrontmostApp{.window = window_, .pid = std::nullopt}));
}

TEST_F(X11FocusTest, AnActiveWindowThatIsGoneDoesNotEndTheProcess) {
    const Window gone = XCreateSimpleWindow(dpy(), root_, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy(), gone);
    // The id no longer names a window, so asking for its process gives a BadWindow error, on which
    // Xlib's default handler ends the program. Expected instead is the window without a pid.
    announce_active(gone);
    EXPECT_EQ(focus().remember(), (FrontmostApp{.window = gone, .pid = std::nullopt}));
}

TEST_F(X11FocusTest, NoDisplayRemembersNothing) {
    EXPECT_EQ(X11Focus(std::string(":65433"), kSelf).remember(), std::nullopt);
    // There is no result to check here: getting past this call without a display is the test.
    X11Focus(std::string(":65433"), kSelf).activate(FrontmostApp{.window = 42, .pid = 1});
}

TEST_F(X11FocusTest, ActivatingAsksTheWindowManagerThroughTheRootWindow) {
    // Messages sent to the root window reach clients that selected matching events there, as a
    // window manager does. The sync puts the selection in force before the other connection sends.
    XSelectInput(dpy(), root_, SubstructureNotifyMask);
    XSync(dpy(), False);
    focus().activate(FrontmostApp{.window = window_, .pid = 1234});

    const std::optional<XClientMessageEvent> message = next_client_message();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->message_type, atom("_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(message->window, window_);
    EXPECT_EQ(message->format, 32);
    EXPECT_EQ(message->data.l[0], 2);  // on behalf of the user, as a pager
    EXPECT_EQ(message->send_event, True);
}

}  // namespace
}  // namespace tolvarin::snip::focus
