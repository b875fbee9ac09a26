/*
 * Takes each sample over one private X connection, opened on demand under the mutex and then
 * reused. Opening it silences protocol errors and settles once whether RandR can list monitors;
 * every sample then queries the pointer, reads the monitors afresh and combines them with the
 * modifier mask. Without a display, a pointer on this root or a monitor there is no sample, and a
 * failed query leaves the connection open for the next call.
 */
#include "recording/hot_corner/x11_cursor_probe.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/Xrandr.h>

namespace tolvarin::hot_corner {

struct X11CursorProbe::Connection {
    // unique_ptr does not call its deleter on null, so a failed XOpenDisplay closes nothing.
    struct DisplayCloser {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };

    std::unique_ptr<Display, DisplayCloser> display;
    bool has_monitors = false;  // the server speaks RandR 1.5
};

namespace {

struct MonitorsFree {
    void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

// Protocol errors on this private connection are answered by the failing
// call's result; Xlib's default would end the process, and its process-wide
// handler belongs to the toolkit.
Bool drop_error(Display*, XErrorEvent*, xError*) { return False; }

// An X error code is one byte, so 0 to 255 covers core and extension errors alike. The handlers
// belong to one Display, so each new connection needs this before its first request that may fail.
void quiet_errors(Display* display) {
    for (int code = 0; code < 256; ++code) XESetWireToError(display, code, drop_error);
}

bool randr_has_monitors(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    // Monitor requests arrived with RandR 1.5: 1.4 answers false, 1.5 and 2.0 answer true.
    return major > 1 || (major == 1 && minor >= 5);
}

std::vector<MonitorRect> read_monitors(Display* display, Window root, bool has_monitors) {
    std::vector<MonitorRect> out;
    if (has_monitors) {
        int count = 0;
        std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(XRRGetMonitors(display, root, True, &count));
        if (monitors) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors.get()[i];
                out.push_back({.x = double(m.x), .y = double(m.y), .width = double(m.width),
                               .height = double(m.height), .scale = 1.0});
            }
        }
    }
    // Reached when RandR is too old, its call failed or it listed nothing. If the root's
    // attributes cannot be read either, the empty list tells sample() to give up.
    if (out.empty()) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, root, &attributes) == 0) return out;
        out.push_back({.x = 0, .y = 0, .width = double(attributes.width), .height = double(attributes.height),
                       .scale = 1.0});
    }
    return out;
}

}  // namespace

// held() indexes this array by the enum's value, so the order here must follow Modifier.
// ControlMask | ShiftMask gives {false, true, false, true}; lock and button bits are ignored.
std::array<bool, 4> modifiers_from_x_mask(unsigned int mask) {
    return {(mask & Mod1Mask) != 0, (mask & ControlMask) != 0, (mask & Mod4Mask) != 0, (mask & ShiftMask) != 0};
}

X11CursorProbe::X11CursorProbe(std::optional<std::string> display) : display_(std::move(display)) {}

// Defined here, where Connection is complete, because unique_ptr must destroy it.
X11CursorProbe::~X11CursorProbe() = default;

std::optional<CursorSample> X11CursorProbe::sample() {
    std::lock_guard lock(mutex_);
    if (!connection_) {
        auto connection = std::make_unique<Connection>();
        // A null name makes Xlib use $DISPLAY.
        connection->display.reset(XOpenDisplay(display_ ? display_->c_str() : nullptr));
        if (!connection->display) return std::nullopt;
        quiet_errors(connection->display.get());
        connection->has_monitors = randr_has_monitors(connection->display.get());
        connection_ = std::move(connection);
    }
    Display* display = connection_->display.get();
    const Window root = DefaultRootWindow(display);

    Window root_return = 0, child_return = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    // False: the pointer is on another screen, outside this root's space.
    if (!XQueryPointer(display, root, &root_return, &child_return, &root_x, &root_y, &win_x, &win_y, &mask)) {
        return std::nullopt;
    }

    CursorSample sample;
    sample.monitors = read_monitors(display, root, connection_->has_monitors);
    if (sample.monitors.empty()) return std::nullopt;
    sample.cursor_x = root_x;
    sample.cursor_y = root_y;
    sample.modifiers = modifiers_from_x_mask(mask);
    sample.session = SessionKind::Other;
    return sample;
}

}  // namespace tolvarin::hot_corner
