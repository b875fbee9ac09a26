#pragma once

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop/x_errors_ignored.h"

namespace tolvarin::test {

// A user at the keyboard and the mouse of a test's X server, through XTest:
// finds the top-level windows by title, focuses them, moves, clicks, drags
// and types. There is no window manager, so windows stay where their
// programs put them.
class XDriver {
public:
    struct Window {
        ::Window id = 0;
        int x = 0, y = 0, width = 0, height = 0;  // on the screen
    };

    explicit XDriver(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("cannot open the display " + display);
    }
    ~XDriver() { XCloseDisplay(display_); }
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    // The shown top-level window titled exactly `title`.
    std::optional<Window> window(const std::string& title) {
        ::Window root_return = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        const XErrorsIgnored gone_windows(display_);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                if (title == name) found = Window{children[i], attributes.x, attributes.y, attributes.width,
                                                  attributes.height};
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // The top-level windows, shown or not, that the process `pid` made (as
    // their _NET_WM_PID says).
    std::vector<::Window> windows_of(pid_t pid) {
        ::Window root_return = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::vector<::Window> found;
        const XErrorsIgnored gone_windows(display_);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
        const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display_, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &value) == Success &&
                value) {
                if (format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid)
                    found.push_back(children[i]);
                XFree(value);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // How many of the process's top-level windows are shown.
    std::size_t shown_windows_of(pid_t pid) {
        std::size_t shown = 0;
        const XErrorsIgnored gone_windows(display_);
        for (::Window w : windows_of(pid)) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable) ++shown;
        }
        return shown;
    }

    // Waits up to `wait` for the window to be shown.
    std::optional<Window> wait_window(const std::string& title, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            if (auto w = window(title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // Gives the window the keyboard, as a click on its title bar would.
    void focus(const Window& w) {
        move(w.x + w.width / 2, w.y + w.height / 2);
        XRaiseWindow(display_, w.id);
        XSetInputFocus(display_, w.id, RevertToParent, CurrentTime);
        XSync(display_, False);
        settle();
    }

    void move(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }

    void button(bool pressed) {
        XTestFakeButtonEvent(display_, 1, pressed, CurrentTime);
        XSync(display_, False);
    }

    // Moves the pointer in small steps, as a hand would.
    void glide(int from_x, int from_y, int to_x, int to_y, int steps = 20) {
        for (int i = 1; i <= steps; ++i) {
            move(from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    // Presses the keys in order and lets them go in reverse.
    void chord(const std::vector<KeySym>& keys) {
        for (KeySym k : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
        XSync(display_, False);
    }

    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

private:
    Display* display_;
};

}  // namespace tolvarin::test
