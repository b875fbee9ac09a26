/*
 * Plays the tray icon by storing the last menu and tooltip in public fields that a test reads
 * directly. A successful install must come first: it keeps the callback that choose() calls, and
 * set_menu and set_tooltip fail until then. There is no lock.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray/tray_host.h"

namespace tolvarin::test {

// Keeps what the tray shows; `choose` plays a click on a menu item. Main
// thread only, as the real one.
class FakeTrayHost final : public shell::tray::TrayHost {
public:
    Result<void> install(const shell::tray::TrayMenu& menu, const std::string& tooltip,
                         std::function<void(std::string_view id)> activated) override {
        // Returns before anything is stored, so a refused first install leaves the later setters
        // failing too.
        if (fail_install) return fail(AppError::io("no tray here"));
        installed = true;
        this->menu = menu;
        this->tooltip = tooltip;
        activated_ = std::move(activated);
        return {};
    }
    Result<void> set_menu(const shell::tray::TrayMenu& menu) override {
        if (!installed) return fail(AppError::io("no tray icon"));
        this->menu = menu;
        // Counts successful set_menu calls; the menu given to install is not counted.
        ++menu_changes;
        return {};
    }
    Result<void> set_tooltip(const std::string& tooltip) override {
        if (!installed) return fail(AppError::io("no tray icon"));
        this->tooltip = tooltip;
        return {};
    }

    // Before an install the stored function is empty, and calling it throws
    // std::bad_function_call.
    void choose(std::string_view id) const { activated_(id); }

    bool fail_install = false;
    bool installed = false;
    shell::tray::TrayMenu menu;
    std::string tooltip;
    int menu_changes = 0;

private:
    std::function<void(std::string_view id)> activated_;
};

}  // namespace tolvarin::test
