#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvarin::shell::app_menu {

// One entry of the application menu: an item of ours with its id, text and
// shortcut, a separator, or a standard item of the platform that brings its
// own text and shortcut (`label` names it).
struct MenuEntry {
    enum class Type { Item, Separator, Standard };
    Type type = Type::Item;
    std::string id;
    std::string label;
    std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+N"

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

// The seven submenus in order: Tolvarin, File, Edit, View, Recording,
// Window, Help. Built anew on each call.
std::vector<Submenu> menu_model();

// Each item of ours that has a shortcut: its id and the shortcut's text.
struct Shortcut {
    std::string id;
    std::string accelerator;
};
std::vector<Shortcut> menu_shortcuts();

}  // namespace tolvarin::shell::app_menu
