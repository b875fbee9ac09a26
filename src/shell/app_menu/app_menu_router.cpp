/*
 * Carries out a chosen menu entry: command_for turns the id into a command, and a visitor turns
 * that command into calls on the host. Results of opening windows and sending events are dropped,
 * so a failure there does not reach the caller.
 */
#include "shell/app_menu/app_menu_router.h"

#include <array>

#include "core/json/wire_write.h"
#include "shell/app_menu/menu_command.h"

namespace tolvarin::shell::app_menu {

namespace {

// The windows that "Close Window" may close, in the order they are asked;
// the popup, the pill and the snip overlay are never closed this way.
constexpr std::array<std::string_view, 3> kClosable{"main", "settings", "welcome"};

void emit_action(AppMenuHost& host, ipc::MenuAction action) {
    auto payload = json::to_wire(action);
    // An action that cannot be written as JSON sends no event.
    if (payload) (void)host.emit_to_main(kMenuActionEvent, std::move(*payload));
}

}  // namespace

void on_menu_event(AppMenuHost& host, std::string_view id) {
    struct Visitor {
        AppMenuHost& host;

        void operator()(const MenuCommand::Settings&) const { (void)host.open_settings(std::nullopt); }
        void operator()(const MenuCommand::About& about) const {
            (void)host.open_settings("about");
            if (about.check_updates) host.start_update_check();
        }
        void operator()(const MenuCommand::CloseWindow&) const {
            for (auto label : kClosable) {
                // A window that is missing or cannot tell its focus counts as unfocused and is
                // skipped.
                if (host.focused(label).value_or(false)) host.request_close(label);
            }
        }
        void operator()(const MenuCommand::Quit&) const { host.quit(); }
        void operator()(const MenuCommand::Welcome&) const { (void)host.open_welcome(); }
        void operator()(const MenuCommand::ShowAndEmit& c) const {
            // Shown first, because emit_to_main does not bring the window up by itself.
            host.show_main();
            emit_action(host, c.action);
        }
        void operator()(const MenuCommand::Emit& c) const { emit_action(host, c.action); }
        void operator()(const MenuCommand::Ignored&) const {}
    };
    // The visitor needs an overload for each alternative of the command; a new one without it does
    // not compile.
    std::visit(Visitor{host}, command_for(id).value);
}

}  // namespace tolvarin::shell::app_menu
