/*
 * Builds the application menu as plain data, and derives the shortcut list from that same data so
 * that the two cannot drift apart. Three small helpers make the entries, and menu_model lays them
 * out in display order.
 */
#include "shell/app_menu/app_menu_model.h"

namespace tolvarin::shell::app_menu {

namespace {

MenuEntry item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt) {
    return MenuEntry{MenuEntry::Type::Item, std::move(id), std::move(label), std::move(accelerator)};
}

// The role goes into `label`, and the id stays empty because the platform handles these entries
// itself.
MenuEntry standard(std::string role) { return MenuEntry{MenuEntry::Type::Standard, {}, std::move(role), {}}; }

MenuEntry separator() { return MenuEntry{MenuEntry::Type::Separator, {}, {}, {}}; }

}  // namespace

std::vector<Submenu> menu_model() {
    // The ids of our own items have to agree with what command_for recognises, since on_menu_event
    // looks a chosen id up there. A renamed id therefore needs the same change on that side, while
    // labels can change freely.
    return {
        {"Tolvarin",
         {item("about", "About Tolvarin"), item("check-updates", "Check for Updates…"), separator(),
          item("settings", "Settings…", "CmdOrCtrl+,"), separator(), standard("Services"), separator(),
          standard("Hide"), standard("Hide Others"), standard("Show All"), separator(),
          item("quit-app", "Quit Tolvarin", "CmdOrCtrl+Q")}},
        {"File",
         {item("new-project", "New Project", "CmdOrCtrl+N"), item("import-audio", "Import Audio…", "CmdOrCtrl+I"),
          item("toggle-recording", "Start/Stop Recording", "CmdOrCtrl+R"), separator(),
          item("close-window", "Close Window", "CmdOrCtrl+W")}},
        {"Edit",
         {standard("Undo"), standard("Redo"), separator(), standard("Cut"), standard("Copy"), standard("Paste"),
          standard("Select All")}},
        {"View",
         {item("zoom-in", "Zoom In", "CmdOrCtrl+="), item("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
          item("zoom-reset", "Actual Size", "CmdOrCtrl+0")}},
        {"Recording",
         {item("kind:meeting", "Meeting", "CmdOrCtrl+1"), item("kind:brainstorm", "Brainstorm", "CmdOrCtrl+2"),
          item("kind:prompt", "Prompt", "CmdOrCtrl+3")}},
        {"Window", {standard("Minimize"), standard("Zoom")}},
        {"Help", {item("welcome", "Welcome to Tolvarin…")}},
    };
}

std::vector<Shortcut> menu_shortcuts() {
    std::vector<Shortcut> shortcuts;
    for (const auto& submenu : menu_model()) {
        for (const auto& entry : submenu.entries) {
            // Items without an accelerator, such as "about", are left out, and so are standard
            // entries, whose shortcuts come from the platform. The present model gives 12
            // shortcuts, in menu order from "settings" to "kind:prompt".
            if (entry.type == MenuEntry::Type::Item && entry.accelerator)
                shortcuts.push_back(Shortcut{entry.id, *entry.accelerator});
        }
    }
    return shortcuts;
}

}  // namespace tolvarin::shell::app_menu
