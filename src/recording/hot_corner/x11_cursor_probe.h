#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recording/hot_corner/cursor_probe.h"

namespace tolvarin::hot_corner {

// The held modifiers, in Modifier order, of an X key-and-button mask: Alt is
// Mod1, Ctrl is Control, Cmd is the Super key on Mod4, Shift is Shift.
std::array<bool, 4> modifiers_from_x_mask(unsigned int mask);

// Reads the pointer and the modifier keys with XQueryPointer on the root
// window, and the monitors from XRandR (the whole root window as one monitor
// when the server has no RandR 1.5 or lists no monitor). X11 has no
// per-monitor scale, so every scale is 1. The session is reported as Other:
// whether it is Wayland is decided once at start, not per sample.
class X11CursorProbe final : public CursorProbe {
public:
    // The display to read, as in $DISPLAY; nothing reads $DISPLAY.
    explicit X11CursorProbe(std::optional<std::string> display = std::nullopt);
    ~X11CursorProbe() override;
    X11CursorProbe(const X11CursorProbe&) = delete;
    X11CursorProbe& operator=(const X11CursorProbe&) = delete;

    std::optional<CursorSample> sample() override;

private:
    struct Connection;

    const std::optional<std::string> display_;
    std::mutex mutex_;
    // Opened on the first sample and kept: the poller asks ten times a
    // second. A failed open is tried again on the next sample.
    std::unique_ptr<Connection> connection_;  // guarded by mutex_
};

}  // namespace tolvarin::hot_corner
