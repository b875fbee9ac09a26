#include "shell/shortcuts/x11_hotkey_registrar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/scoped_env.h"
#include "support/xvfb_session.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
using shortcut::Hotkey;
using shortcut::X11HotkeyRegistrar;

Hotkey keys(std::string_view accelerator) { return shortcut::validate_accelerator(accelerator).value(); }

// What the registrar's thread delivered, for the test thread to wait on.
class Presses {
public:
    struct Event {
        Hotkey hotkey;
        bool pressed = false;
        friend bool operator==(const Event&, const Event&) = default;
    };

    shortcut::OnHotkey handler() {
        return [this](const Hotkey& hotkey, bool pressed) {
            std::lock_guard lock(mutex_);
            events_.push_back({hotkey, pressed});
            changed_.notify_all();
        };
    }
    // The events once `count` have come, or what came within the limit.
    std::vector<Event> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<Event> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Another X client: it types through XTest and may hold grabs of its own.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
    }
    ~OtherClient() { XCloseDisplay(display_); }

    KeyCode code(KeySym sym) const { return XKeysymToKeycode(display_, sym); }
    // Presses the keys in order, then releases them in reverse.
    // Waits a little first: the server takes a release and a press of one
    // key within the same millisecond for its own auto-repeat.
    void type(const std::vector<KeySym>& syms) {
        std::this_thread::sleep_for(5ms);
        for (KeySym s : syms) XTestFakeKeyEvent(display_, code(s), True, CurrentTime);
        for (auto it = syms.rbegin(); it != syms.rend(); ++it) XTestFakeKeyEvent(display_, code(*it), False, CurrentTime);
        XSync(display_, False);
    }
    void grab(KeySym sym, unsigned modifiers) {
        XGrabKey(display_, code(sym), modifiers, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }
    void ungrab(KeySym sym, unsigned modifiers) {
        XUngrabKey(display_, code(sym), modifiers, DefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    Display* display_;
};

struct X11Hotkeys : ::testing::Test {
    XvfbSession xvfb{320, 200};
    Presses presses;
    std::unique_ptr<X11HotkeyRegistrar> registrar = X11HotkeyRegistrar::open(xvfb.display(), presses.handler()).value();
    OtherClient other{xvfb.display()};
};

TEST_F(X11Hotkeys, AGrabbedCombinationFiresWhateverTheLocks) {
    const Hotkey shot = keys("Control+Shift+S");
    ASSERT_TRUE(registrar->register_hotkey(shot).has_value());
    // Holding it again is no new grab and no error.
    ASSERT_TRUE(registrar->register_hotkey(shot).has_value());

    struct Case {
        const char* name;
        std::vector<KeySym> lock;  // toggled on before and off after
    };
    const Case cases[] = {
        {"no lock", {}},
        {"Caps Lock", {XK_Caps_Lock}},
        {"Num Lock", {XK_Num_Lock}},
        {"Caps and Num Lock", {XK_Caps_Lock, XK_Num_Lock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (KeySym l : c.lock) other.type({l});
        other.type({XK_Control_L, XK_Shift_L, XK_s});
        EXPECT_EQ(presses.wait_for(2), (std::vector<Presses::Event>{{shot, true}, {shot, false}}));
        for (KeySym l : c.lock) other.type({l});
        (void)presses.take();
    }

    // Other modifiers, or none, are not the combination.
    other.type({XK_Control_L, XK_s});
    other.type({XK_s});
    EXPECT_TRUE(presses.wait_for(1, 200ms).empty());

    ASSERT_TRUE(registrar->unregister_hotkey(shot).has_value());
    other.type({XK_Control_L, XK_Shift_L, XK_s});
    EXPECT_TRUE(presses.wait_for(1, 200ms).empty());
}

TEST_F(X11Hotkeys, ACombinationAnotherClientHoldsIsRefused) {
    other.grab(XK_a, ControlMask | Mod1Mask);
    const auto refused = registrar->register_hotkey(keys("Control+Alt+A"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), "shortcut_unavailable");
    EXPECT_EQ(refused.error().message(), shortcut::kHeldElsewhere);

    // Nothing of the refused grab stayed behind: once the other client lets
    // go, the combination is ours and reaches us.
    other.ungrab(XK_a, ControlMask | Mod1Mask);
    ASSERT_TRUE(registrar->register_hotkey(keys("Control+Alt+A")).has_value());
    other.type({XK_Control_L, XK_Alt_L, XK_a});
    EXPECT_EQ(presses.wait_for(1).front(), (Presses::Event{keys("Control+Alt+A"), true}));
}

TEST(HotkeyRegistrarForThisSession, WaylandAndNoDisplayRefuseWithTheirReason) {
    struct Case {
        const char* name;
        std::optional<std::string> session;
        std::optional<std::string> display;
        const char* reason;
    };
    const Case cases[] = {
        {"Wayland", "wayland", ":0", "global shortcuts are not available in a Wayland session"},
        {"no display", "x11", std::nullopt, "there is no X display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv session("XDG_SESSION_TYPE", c.session);
        ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv display("DISPLAY", c.display);
        auto registrar = shortcut::make_hotkey_registrar(nullptr);
        const auto refused = registrar->register_hotkey(keys("Control+Shift+Space"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(shortcut::registration_refused("Control+Shift+Space", refused.error()).message(),
                  std::string("Could not register Control+Shift+Space: ") + c.reason);
    }
}

}  // namespace
}  // namespace tolvarin::test
