#include "shell/permissions/allow_table.h"

#include <string_view>

namespace tolvarin::shell {
namespace {

using Names = std::vector<std::string_view>;

const Names kEventCommands = {"emit", "emit_to", "listen", "unlisten"};

const Names kMenuCommands = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text",
};

const Names kNotificationCommands = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};

// The commands of one area that a capability grants.
struct AreaGrant {
    std::string_view area;
    Names commands;
};

// One capability: the windows it covers and what they may call.
struct Capability {
    Names windows;
    std::vector<AreaGrant> grants;
};

// Popup and snip windows are shown, placed and hidden by the program; the
// pill and the popup may only be dragged, the snip page gets no window
// control at all.
const std::vector<Capability> kCapabilities = {
    {{"main", "settings"},
     {{"clipboard-manager", {"write_html", "write_text"}},
      {"dialog", {"open"}},
      {"event", kEventCommands},
      {"menu", kMenuCommands},
      {"notification", kNotificationCommands},
      {"window",
       {"close", "internal_toggle_maximize", "is_maximized", "minimize", "start_dragging", "toggle_maximize"}}}},
    // The welcome page copies the shortcut commands a desktop binds.
    {{"welcome"},
     {{"clipboard-manager", {"write_text"}},
      {"event", kEventCommands},
      {"window", {"close", "is_maximized", "minimize", "start_dragging", "toggle_maximize"}}}},
    {{"pill"}, {{"event", kEventCommands}, {"window", {"start_dragging"}}}},
    {{"popup"}, {{"event", kEventCommands}, {"window", {"start_dragging"}}}},
    {{"snip"}, {{"event", kEventCommands}}},
};

}  // namespace

AllowTable resolved_allow_table() {
    AllowTable table;
    for (const auto& capability : kCapabilities) {
        Grant grant;
        grant.windows.assign(capability.windows.begin(), capability.windows.end());
        for (const auto& [area, commands] : capability.grants)
            for (auto command : commands)
                table["plugin:" + std::string(area) + "|" + std::string(command)].push_back(grant);
    }
    return table;
}

}  // namespace tolvarin::shell
