// The login-item commands and the end of onboarding.
#include <memory>
#include <tuple>

#include "ipc/commands/command_frame.h"

namespace tolvarin::ipc {

namespace {

void autostart_status(CommandTask& task) {
    auto login = task.need(task.services.login, "login");
    if (!login) return;
    run_blocking(task.rt, std::move(task.respond), [login = *login] { return login->is_enabled(); });
}

// Answers what the desktop reports after the change, not what was asked.
void set_autostart(CommandTask& task) {
    auto login = task.need(task.services.login, "login");
    if (!login) return;
    auto args = task.decode<bool>("enabled");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [login = *login, enabled = std::get<0>(*args)] -> Result<bool> {
        TRY(login->set_enabled(enabled));
        return login->is_enabled();
    });
}

// Nothing here fails: a settings file that cannot be written still closes
// the welcome window (the core has reported the failure), and a later
// finish does it all again.
void finish_welcome(CommandTask& task) {
    auto windows = task.need(task.services.windows, "app");
    if (!windows) return;
    run_blocking(task.rt, std::move(task.respond), [core = task.services.core, windows = *windows] {
        if (core) (void)core->update_prefs([](Settings& s) { s.onboarded = true; });
        windows->hide_welcome();
        windows->show_main();
        return Answer{true, "null"};
    });
}

}  // namespace

void add_login_commands(AsyncBodies& bodies) {
    bodies.emplace("autostart_status", &autostart_status);
    bodies.emplace("set_autostart", &set_autostart);
    bodies.emplace("finish_welcome", &finish_welcome);
}

}  // namespace tolvarin::ipc
