#include "shell/startup/desktop_menu_host.h"

namespace tolvarin::shell {

Result<void> DesktopMenuHost::emit_to_main(std::string_view event, std::string payload_json) {
    return windows_.emit(kMainWindow, event, payload_json);
}

std::optional<bool> DesktopMenuHost::focused(std::string_view label) {
    if (!windows_.exists(label)) return std::nullopt;
    return windows_.focused(label);
}

void DesktopMenuHost::start_update_check() {
    if (!parts_.updates) return;
    // The check goes to the network; the About pane hears of it through the
    // update-status events.
    (void)parts_.spawn([u = parts_.updates] { (void)u->check(); });
}

void DesktopMenuHost::quit() {
    if (tray_)
        tray_->quit();
    else if (parts_.exit)
        parts_.exit();
}

}  // namespace tolvarin::shell
