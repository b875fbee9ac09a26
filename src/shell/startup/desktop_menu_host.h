#pragma once

#include <functional>
#include <memory>

#include "app/spawn.h"
#include "ipc/updater/updates.h"
#include "shell/app_menu/app_menu_host.h"
#include "shell/gtk/web_windows.h"
#include "shell/tray/tray.h"
#include "shell/windows/window_ops.h"

namespace tolvarin::shell {

// What the application menu's items do in the running program: the window
// operations, the updater and the tray's quit. Main thread only.
class DesktopMenuHost final : public app_menu::AppMenuHost {
public:
    struct Parts {
        // Hides the window and applies what closing means for it.
        std::function<void(std::string_view label)> close;
        std::shared_ptr<updater::Updates> updates;
        Spawn spawn;
        // Ends the program while there is no tray yet.
        std::function<void()> exit;
    };

    DesktopMenuHost(WebWindows& windows, WindowOps& ops, Parts parts)
        : windows_(windows), ops_(ops), parts_(std::move(parts)) {}

    // The tray stops a running recording before the program ends; it is
    // installed after the menu's first users exist.
    void set_tray(std::shared_ptr<tray::Tray> tray) { tray_ = std::move(tray); }

    Result<void> open_settings(const std::optional<std::string>& tab) override { return ops_.open_settings(tab); }
    Result<void> open_welcome() override { return ops_.open_welcome(); }
    void show_main() override { ops_.show_main(); }
    Result<void> emit_to_main(std::string_view event, std::string payload_json) override;
    std::optional<bool> focused(std::string_view label) override;
    void request_close(std::string_view label) override { parts_.close(label); }
    void start_update_check() override;
    void quit() override;

private:
    WebWindows& windows_;
    WindowOps& ops_;
    const Parts parts_;
    std::shared_ptr<tray::Tray> tray_;
};

}  // namespace tolvarin::shell
