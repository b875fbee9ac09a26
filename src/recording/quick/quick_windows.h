#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "recording/windows/monitor.h"

namespace tolvarin::quick {

// The web-view windows and monitor geometry that the popup and the pill
// need, windows addressed by label. All sizes and positions are physical
// pixels.
//
// Called from any thread, including while the quick-record controller holds
// its visibility lock, and possibly from the main thread itself. So no
// operation may wait for the main loop: the adapter posts the window changes
// (move, show, focus, hide, emit) to the main loop in call order and returns
// at once, and answers the queries from state it can read without the main
// loop. A failure of an operation is reported as an error; the callers here
// drop it.
class QuickWindows {
public:
    virtual ~QuickWindows() = default;

    virtual bool exists(std::string_view label) = 0;
    // The size of the window including its frame; none when unknown.
    virtual std::optional<windows::PhysicalSize> outer_size(std::string_view label) = 0;
    // Moves the window's outer top-left corner to `position`.
    virtual Result<void> move(std::string_view label, windows::PhysicalPosition position) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    // Gives the window the keyboard focus.
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    // Sends the event `event` without payload to that window only.
    virtual Result<void> emit(std::string_view label, std::string_view event) = 0;

    // Where a window goes on a monitor, given the window's outer size.
    using Placement = std::function<windows::PhysicalPosition(const windows::Monitor&, windows::PhysicalSize)>;
    // Moves the window to where `where` puts it on the primary monitor. The
    // monitor's work area (what panels and bars leave free) is read when the
    // move is made, where the window system's toolkit can tell it. Nothing
    // moves when the monitor or the window's size cannot be read.
    virtual Result<void> place_on_primary(std::string_view label, Placement where) = 0;

    // The first monitor whose rectangle holds the mouse cursor; none when the
    // cursor or the monitors cannot be read, or no monitor holds the cursor.
    virtual std::optional<windows::Monitor> monitor_under_cursor() = 0;
};

}  // namespace tolvarin::quick
