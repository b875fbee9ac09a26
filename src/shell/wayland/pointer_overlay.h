#pragma once

#include <functional>
#include <memory>

#include "core/error/result.h"

namespace tolvarin::shell {

// Follows the pointer across a whole output of a wlroots desktop (sway) for
// as long as the first button stays down: a clear surface laid over the
// output, above every window and bar, that hears each move and the release
// wherever the pointer goes. An X11 window under XWayland cannot: the
// desktop tells XWayland of the pointer only while it is over one of its
// windows, and a window entered with the button down reads as let go.
//
// Points are the desktop's layout points, which are XWayland's screen
// points. The overlay hears the desktop on a thread of its own, so that a
// release is answered at once, however busy the program's main loop is: a
// hand that lets go and takes hold again 10 ms later must find the window,
// not the overlay on its way out. At the release the overlay takes no more
// input and has the desktop find the window under the pointer
// (`hand_back`, run on that thread); a press that still reaches it before
// then takes the drag on. `moved` and `ended` come from the GLib main loop
// of the thread that opened it; `ended` comes once, last (on the release, a
// press that follows no release, another button, the pointer leaving the
// output, or the desktop closing the surface), and may destroy the overlay.
// Destroyed before its end, the overlay hands the pointer back itself.
class PointerOverlay {
public:
    struct Events {
        std::function<void(int x, int y)> moved;
        std::function<void()> ended;
        // Has the desktop find the window under the pointer again; called
        // once the overlay takes no input, from any thread.
        std::function<void()> hand_back;
    };

    // Lays the overlay over the output holding the point (x, y). Fails where
    // the session has no Wayland desktop or it offers no layer surfaces (X11
    // desktops, GNOME): the caller follows the pointer another way.
    static Result<std::unique_ptr<PointerOverlay>> open(int x, int y, Events events);
    ~PointerOverlay();

    // Whether the overlay heard the button itself (let go, or taken hold
    // of again): from then on it alone knows when the drag ends, and the X
    // server's idea of the button is stale.
    bool heard_button() const;
    PointerOverlay(const PointerOverlay&) = delete;
    PointerOverlay& operator=(const PointerOverlay&) = delete;

    struct State;  // the implementation's own

private:
    explicit PointerOverlay(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::shell
