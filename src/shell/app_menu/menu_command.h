#pragma once

#include <string_view>
#include <variant>

#include "ipc/menu_action.h"

namespace tolvarin::shell::app_menu {

// What one application-menu id asks for.
struct MenuCommand {
    // The settings window on its default tab.
    struct Settings {
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    // The settings window on its About tab, with an update check when asked.
    struct About {
        bool check_updates = false;
        friend bool operator==(const About&, const About&) = default;
    };
    // Closes the focused one of the main, settings and welcome windows.
    struct CloseWindow {
        friend bool operator==(const CloseWindow&, const CloseWindow&) = default;
    };
    // Stops a running recording, then ends the program.
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    struct Welcome {
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    // Brings the main window up, then hands it the action.
    struct ShowAndEmit {
        ipc::MenuAction action;
        friend bool operator==(const ShowAndEmit&, const ShowAndEmit&) = default;
    };
    // Hands the main window the action without showing it.
    struct Emit {
        ipc::MenuAction action;
        friend bool operator==(const Emit&, const Emit&) = default;
    };
    // No id of this menu (the tray's ids among them).
    struct Ignored {
        friend bool operator==(const Ignored&, const Ignored&) = default;
    };

    using Value = std::variant<Settings, About, CloseWindow, Quit, Welcome, ShowAndEmit, Emit, Ignored>;

    template <class T>
        requires std::is_constructible_v<Value, T&&>
    MenuCommand(T&& command) : value(std::forward<T>(command)) {}

    Value value;

    friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

// The command of an item id; exact and case-sensitive.
MenuCommand command_for(std::string_view id);

}  // namespace tolvarin::shell::app_menu
