#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::shell::app_menu {

// What the application menu does with the windows and the program. Called
// on the main loop's thread; nothing here may block it.
class AppMenuHost {
public:
    virtual ~AppMenuHost() = default;

    virtual Result<void> open_settings(const std::optional<std::string>& tab) = 0;
    virtual Result<void> open_welcome() = 0;
    // Un-minimises, shows and focuses the main window.
    virtual void show_main() = 0;
    // One event to the main window only; the window is not shown for it.
    virtual Result<void> emit_to_main(std::string_view event, std::string payload_json) = 0;
    // Whether the window has the focus; none when it is missing or cannot
    // tell.
    virtual std::optional<bool> focused(std::string_view label) = 0;
    // Asks the window to close as its close button does, so the window
    // policy decides what closing means for it.
    virtual void request_close(std::string_view label) = 0;
    // Starts the updater's check on a task of its own.
    virtual void start_update_check() = 0;
    // Stops a running recording on a task, then ends the program.
    virtual void quit() = 0;
};

}  // namespace tolvarin::shell::app_menu
