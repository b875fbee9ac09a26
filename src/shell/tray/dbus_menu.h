#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/tray/tray_menu.h"

namespace tolvarin::shell::tray {

// The tray menu in the form of the com.canonical.dbusmenu protocol, which a
// panel reads to draw a StatusNotifierItem's menu: numbered entries under a
// root of id 0, and a revision that grows with every change. An entry keeps
// its number across changes (an item by its id, a submenu and a separator by
// their place), so a click the panel sends for a menu it drew just before a
// change still reaches the same entry, or none.
class DbusMenu {
public:
    // Replaces the menu. False, and nothing changes, when it is the one
    // shown already.
    bool set(const TrayMenu& menu);

    unsigned revision() const { return revision_; }

    // GetLayout's answer without the revision: the entry `parent` with its
    // children down to `depth` levels (-1: all), as (ia{sv}av). Nothing for
    // an unknown entry.
    GVariant* layout(int parent, int depth) const;
    // GetGroupProperties' answer, a(ia{sv}): the listed entries that exist,
    // or every entry when the list is empty.
    GVariant* group_properties(const std::vector<int>& ids) const;
    // One entry's properties, a{sv}; nothing for an unknown entry.
    GVariant* properties(int id) const;
    bool contains(int id) const { return nodes_.contains(id); }
    // The tray id of the item with this number; none for the root,
    // separators, submenus and unknown numbers.
    std::optional<std::string> action(int id) const;

private:
    struct Node {
        MenuEntry::Type type = MenuEntry::Type::Item;
        std::string label;
        std::string action;
        std::vector<int> children;
    };

    int number(const std::string& key);
    int add(const MenuEntry& entry, const std::string& parent_key, std::size_t index);

    std::map<int, Node> nodes_;
    std::map<std::string, int> numbers_;
    int next_ = 1;
    unsigned revision_ = 1;
    std::optional<TrayMenu> shown_;
};

// A label in the protocol's mnemonic notation, where "_" marks an access
// key: our labels have none, so every "_" is written twice.
std::string menu_label(std::string_view label);

}  // namespace tolvarin::shell::tray
