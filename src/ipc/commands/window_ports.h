#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::ipc {

// The windows and the application menu as the About pane and the gear menu
// reach them. The shell posts the window work to its main thread; tests
// record the calls.
class WindowPorts {
public:
    virtual ~WindowPorts() = default;
    // Creates the Settings window when there is none (on `tab` when given),
    // tells the main window, shows and focuses it; an existing window is
    // sent the tab. An error with the shell's text.
    virtual Result<void> open_settings(const std::optional<std::string>& tab) = 0;
    // Performs one id of the menu table (menu_commands.h); its own failures
    // are not reported.
    virtual void menu_command(std::string_view id) = 0;
    // The window work at the end of onboarding. Both are posted to the main
    // thread and return at once; their failures are dropped.
    // Hides the welcome window, if there is one.
    virtual void hide_welcome() = 0;
    // Brings the main window up: un-minimised, shown, the application's
    // activation policy in line with the visible windows, focused.
    virtual void show_main() = 0;
};

// What the About pane tells of this build.
struct BuildInfo {
    std::string version;        // the running version, dotted
    std::string download_base;  // the product's download host, without a final "/"
};

}  // namespace tolvarin::ipc
