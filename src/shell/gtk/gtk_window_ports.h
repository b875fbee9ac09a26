#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/commands/window_ports.h"
#include "shell/app_menu/app_menu_host.h"
#include "shell/gtk/window_poster.h"

namespace tolvarin::shell {

// The commands' window work under GTK. Everything but open_settings is
// posted to the main loop and not waited for.
class GtkWindowPorts final : public ipc::WindowPorts {
public:
    // `menu` carries out the menu's ids on the main loop; it lives as long
    // as the windows.
    GtkWindowPorts(WindowPoster poster, std::shared_ptr<app_menu::AppMenuHost> menu)
        : poster_(std::move(poster)), menu_(std::move(menu)) {}

    // Waits for the main loop's answer, so the page learns whether the
    // window came up; called from command workers only.
    Result<void> open_settings(const std::optional<std::string>& tab) override;
    void menu_command(std::string_view id) override;
    void hide_welcome() override;
    void show_main() override;

private:
    WindowPoster poster_;
    const std::shared_ptr<app_menu::AppMenuHost> menu_;
};

}  // namespace tolvarin::shell
