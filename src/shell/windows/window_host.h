#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "recording/windows/monitor.h"
#include "shell/config/window_entry.h"

namespace tolvarin::shell {

// The toolkit's side of the six windows, addressed by label. Every call runs
// on the main loop's thread; callers on other threads post their work there.
// A query answers none when the window is missing or the toolkit cannot
// tell.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual bool exists(std::string_view label) = 0;
    // Builds the window and its web view, hidden, loading the entry's page.
    virtual Result<void> create(const WindowEntry& entry) = 0;
    virtual std::optional<bool> visible(std::string_view label) = 0;
    virtual std::optional<bool> focused(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<void> center(std::string_view label) = 0;
    // One event to one window; `payload_json` is the payload's JSON text.
    virtual Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    // Whether the program presents itself as a regular application with its
    // windows rather than as a background one.
    virtual void set_regular(bool regular) = 0;

    // The pointer in physical pixels, and the monitors; none when unknown.
    virtual std::optional<windows::PhysicalPosition> cursor() = 0;
    virtual std::optional<std::vector<windows::Monitor>> monitors() = 0;
    virtual std::optional<windows::Monitor> primary_monitor() = 0;
};

// The window-not-found error of the shell.
AppError window_not_found(std::string_view label);

}  // namespace tolvarin::shell
