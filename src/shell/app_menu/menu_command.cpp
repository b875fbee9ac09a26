/*
 * Maps an item id to the command to carry out: fixed ids are compared first, and what is left is
 * parsed as a page action.
 */
#include "shell/app_menu/menu_command.h"

#include "core/json/wire_fields.h"

namespace tolvarin::shell::app_menu {

MenuCommand command_for(std::string_view id) {
    if (id == "settings") return MenuCommand::Settings{};
    if (id == "about") return MenuCommand::About{false};
    if (id == "check-updates") return MenuCommand::About{true};
    if (id == "close-window") return MenuCommand::CloseWindow{};
    if (id == "quit-app") return MenuCommand::Quit{};
    if (id == "welcome") return MenuCommand::Welcome{};
    // The page's actions carry their item's id as their wire string.
    auto action = json::wire_parse<ipc::MenuAction>(id);
    if (!action) return MenuCommand::Ignored{};
    switch (*action) {
        // Zooming leaves the main window as it is. An action not listed here falls to the default,
        // which shows the window first.
        case ipc::MenuAction::ZoomIn:
        case ipc::MenuAction::ZoomOut:
        case ipc::MenuAction::ZoomReset:
            return MenuCommand::Emit{*action};
        default:
            return MenuCommand::ShowAndEmit{*action};
    }
}

}  // namespace tolvarin::shell::app_menu
