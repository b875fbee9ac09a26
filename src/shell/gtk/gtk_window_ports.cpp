/*
 * Runs the commands' window work as jobs on the main loop. Opening the settings brings the answer
 * back through a promise; the other calls ignore even a refused post.
 */
#include "shell/gtk/gtk_window_ports.h"

#include <future>

#include "shell/app_menu/app_menu_router.h"

namespace tolvarin::shell {

Result<void> GtkWindowPorts::open_settings(const std::optional<std::string>& tab) {
    auto owned = std::make_unique<std::promise<Result<void>>>();
    auto answer = owned->get_future();
    // A job the ending loop drops takes its promise along, which wakes the
    // waiting worker.
    auto posted = poster_.post([tab, owned = std::move(owned)](WebWindows&, WindowOps& ops) mutable {
        owned->set_value(ops.open_settings(tab));
    });
    if (!posted) return fail(posted.error());
    try {
        // Called on the main thread, this would block for good: the job can run only once the loop
        // is free again.
        return answer.get();
    } catch (const std::future_error&) {
        return fail(AppError::io("the event loop is gone"));
    }
}

void GtkWindowPorts::menu_command(std::string_view id) {
    (void)poster_.post([menu = menu_, id = std::string(id)](WebWindows&, WindowOps&) {
        app_menu::on_menu_event(*menu, id);
    });
}

void GtkWindowPorts::hide_welcome() {
    (void)poster_.post([](WebWindows& windows, WindowOps& ops) {
        // Without a welcome window, the activation policy is left alone too.
        if (!windows.exists(kWelcomeWindow)) return;
        (void)windows.hide(kWelcomeWindow);
        ops.sync_activation_policy();
    });
}

void GtkWindowPorts::show_main() {
    (void)poster_.post([](WebWindows&, WindowOps& ops) { ops.show_main(); });
}

}  // namespace tolvarin::shell
