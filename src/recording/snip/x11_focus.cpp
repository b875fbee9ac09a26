#include "recording/snip/x11_focus.h"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace tolvarin::snip::focus {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct XFreer {
    void operator()(unsigned char* p) const { XFree(p); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The window manager's source indication of a pager, see activate().
constexpr long kSourcePager = 2;

// The remembered window may be gone by the time it is read: protocol errors
// on this private connection are answered by the failing call's result.
// Xlib's default would end the process, and its process-wide handler
// belongs to the toolkit.
Bool drop_error(Display*, XErrorEvent*, xError*) { return False; }

DisplayPtr open_display(const std::optional<std::string>& name) {
    DisplayPtr display(XOpenDisplay(name ? name->c_str() : nullptr));
    if (display) {
        for (int code = 0; code < 256; ++code) XESetWireToError(display.get(), code, drop_error);
    }
    return display;
}

// The first 32-bit value of a property of the given type, if it has one.
std::optional<unsigned long> read_cardinal(Display* display, Window window, const char* name, Atom type) {
    const Atom property = XInternAtom(display, name, False);
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type,
                                          &actual_format, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreer> data(raw);
    if (status != Success || !data || actual_type != type || actual_format != 32 || count < 1) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    return reinterpret_cast<const unsigned long*>(data.get())[0];
}

}  // namespace

X11Focus::X11Focus(std::optional<std::string> display, pid_t self) : display_(std::move(display)), self_(self) {}

std::optional<FrontmostApp> X11Focus::remember() const {
    const DisplayPtr display = open_display(display_);
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display.get());
    const std::optional<unsigned long> active = read_cardinal(display.get(), root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None) return std::nullopt;

    FrontmostApp app{.window = *active, .pid = std::nullopt};
    if (const auto pid = read_cardinal(display.get(), *active, "_NET_WM_PID", XA_CARDINAL)) {
        if (static_cast<pid_t>(*pid) == self_) return std::nullopt;
        app.pid = static_cast<std::int64_t>(*pid);
    }
    return app;
}

void X11Focus::activate(const FrontmostApp& app) const {
    const DisplayPtr display = open_display(display_);
    if (!display) return;
    const Window root = DefaultRootWindow(display.get());

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display.get();
    event.xclient.window = static_cast<Window>(app.window);
    event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourcePager;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = None;
    XSendEvent(display.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Waits until the server has taken the message, so the caller knows it
    // was delivered before this connection closes.
    XSync(display.get(), False);
}

}  // namespace tolvarin::snip::focus
