#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/recording_type.h"
#include "core/settings/settings.h"
#include "shell/tray/tray_item.h"

namespace tolvarin::shell::tray {

// One entry of a menu as the platform's tray draws it: an item with its id
// and text, a separator, or a submenu holding entries of its own.
struct MenuEntry {
    enum class Type { Item, Separator, Submenu };
    Type type = Type::Item;
    std::string id;  // empty for separators and unnamed submenus
    std::string label;
    std::vector<MenuEntry> children;

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

using TrayMenu = std::vector<MenuEntry>;

// A project the "Start in" submenu offers, with the kind its "Last: " entry
// starts (none: the project has no such entry).
struct StartInProject {
    std::string name;
    std::optional<RecordingType> last_kind;

    friend bool operator==(const StartInProject&, const StartInProject&) = default;
};

// The top-level entries: Open; Stop while recording, else Start for the
// remembered project and kind; Quit.
std::vector<std::pair<TrayItem, std::string>> menu_spec(bool recording, const Settings& settings);

// The unarchived projects of the library in listing order, with the last
// project always among them: at the front when the listing lacks it (it may
// be archived, or not exist yet). Reads the disk.
std::vector<StartInProject> start_in_projects(const Settings& settings);

// One project's submenu: "Last: <kind>" and a separator when it has a last
// kind, then Meeting, Brainstorm, Prompt. None stands for the separator.
std::vector<std::optional<std::pair<TrayItem, std::string>>> start_in_submenu(const StartInProject& project);

// The whole menu. The "Start in" submenu follows the Start entry when there
// are projects; a separator precedes Quit.
TrayMenu build_menu(bool recording, const Settings& settings, const std::vector<StartInProject>& projects);

}  // namespace tolvarin::shell::tray
