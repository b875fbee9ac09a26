#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "shell/tray/tray_menu.h"

namespace tolvarin::shell::tray {

// The platform's tray icon: one icon with a menu and a tooltip. Every call
// runs on the main loop's thread.
class TrayHost {
public:
    virtual ~TrayHost() = default;

    // Puts the icon up. An activated menu item calls `activated` with the
    // item's id, on the main thread. An error with the platform's text.
    virtual Result<void> install(const TrayMenu& menu, const std::string& tooltip,
                                 std::function<void(std::string_view id)> activated) = 0;
    // Replace the whole menu, or the tooltip, of the icon put up; an error
    // when there is none.
    virtual Result<void> set_menu(const TrayMenu& menu) = 0;
    virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
};

}  // namespace tolvarin::shell::tray
