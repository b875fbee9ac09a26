#pragma once

#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "recording/snip/frontmost_app.h"

namespace tolvarin::snip::focus {

// The frontmost application of an X desktop as the window manager announces
// it (EWMH): the root window's _NET_ACTIVE_WINDOW and that window's
// _NET_WM_PID. Each call opens its own connection, so the capture's worker
// thread shares none with the toolkit.
class X11Focus {
public:
    // The display to use, as in $DISPLAY; nothing reads $DISPLAY. `self` is
    // the process whose own windows are never remembered.
    explicit X11Focus(std::optional<std::string> display = std::nullopt, pid_t self = ::getpid());

    // The active window and its process; nothing when no window is active,
    // the display cannot be opened, or the window is this process's.
    std::optional<FrontmostApp> remember() const;

    // Asks the window manager to activate the window again, as a pager
    // would for a user's choice (window managers honour that over their
    // focus-stealing rules).
    void activate(const FrontmostApp& app) const;

private:
    std::optional<std::string> display_;
    pid_t self_;
};

}  // namespace tolvarin::snip::focus
