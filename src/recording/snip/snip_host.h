#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "recording/snip/frontmost_app.h"
#include "recording/snip/overlay_frame.h"
#include "recording/snip/snip_session.h"
#include "recording/windows/monitor.h"

namespace tolvarin::snip {

// Why the overlay window could not be had.
struct WindowFailure {
    enum class Kind {
        NoEntry,       // the application configuration has no "snip" window
        CreateFailed,  // the toolkit refused to create it; `message` says why
    };
    Kind kind = Kind::NoEntry;
    std::string message;
};

// What the screen-area snip needs of the application shell. It is called
// from the capture's worker thread, never from the main loop.
//
// The queries and ensure_window answer before they return (an adapter that
// must ask the main loop waits for its answer). Every other window operation
// is posted to the main loop without waiting and runs there in the order it
// was called, so the worker blocks only on its message channel.
class SnipHost {
public:
    virtual ~SnipHost() = default;

    // The first monitor that holds the mouse cursor; nothing when the cursor
    // or the monitors cannot be read or no monitor holds it.
    virtual std::optional<windows::Monitor> monitor_under_cursor() = 0;
    // The application's cache folder, not created; else the resolver's
    // message.
    virtual std::expected<std::filesystem::path, std::string> cache_folder() = 0;
    // Makes sure the "snip" window exists, creating it hidden from its
    // configuration entry the first time.
    virtual std::expected<void, WindowFailure> ensure_window() = 0;

    // Lets the overlay's page load this one file through the asset protocol.
    virtual void allow_asset(const std::filesystem::path& file) = 0;
    // Moves and sizes the overlay; it stays above other windows and has no
    // decorations.
    virtual void place_window(const OverlayFrame& frame) = 0;
    virtual void show_and_focus() = 0;
    virtual void hide() = 0;
    // Sends "snip-open" with the session to the snip window.
    virtual void emit_open(const SnipSession& session) = 0;

    // The application that has the keyboard now; nothing when there is none
    // or it is this program.
    virtual std::optional<focus::FrontmostApp> remember_frontmost() = 0;
    // Gives the keyboard back to a remembered application.
    virtual void reactivate(const focus::FrontmostApp& app) = 0;
};

}  // namespace tolvarin::snip
