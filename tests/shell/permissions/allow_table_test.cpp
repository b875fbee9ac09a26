/*
 * Compares the whole resolved permission table with a list written out by hand: each command key,
 * and for each key the window groups of its grants. A key added, dropped or moved, or a grant
 * given to another window, fails the test, so a deliberate change to the permissions has to be
 * made here too.
 */
#include "shell/permissions/allow_table.h"

#include <gtest/gtest.h>

namespace tolvarin::shell {
namespace {

using Windows = std::vector<std::vector<std::string>>;

TEST(ResolvedAllowTable, FiftyOneKeysInSortedOrderWithTheirGroups) {
    // Each inner list is the windows of one grant. "main" and "settings" share a grant, while the
    // other windows have one each, so {"main", "settings"} is not the same as {"main"},
    // {"settings"}.
    const Windows group1{{"main", "settings"}};
    const Windows every{{"main", "settings"}, {"welcome"}, {"pill"}, {"popup"}, {"snip"}};
    // Entries are added in sorted key order and not sorted afterwards, so a new one must go in its
    // right place.
    std::vector<std::pair<std::string, Windows>> expected = {
        {"plugin:clipboard-manager|write_html", group1},
        {"plugin:clipboard-manager|write_text", Windows{{"main", "settings"}, {"welcome"}}},
        {"plugin:dialog|open", group1},
        {"plugin:event|emit", every},
        {"plugin:event|emit_to", every},
        {"plugin:event|listen", every},
        {"plugin:event|unlisten", every},
    };
    for (const char* c : {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                          "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                          "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                          "set_checked", "set_enabled", "set_icon", "set_text", "text"})
        expected.emplace_back(std::string("plugin:menu|") + c, group1);
    for (const char* c : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                          "register_action_types", "register_listener", "remove_active", "request_permission",
                          "show"})
        expected.emplace_back(std::string("plugin:notification|") + c, group1);
    const Windows one_two{{"main", "settings"}, {"welcome"}};
    expected.emplace_back("plugin:window|close", one_two);
    expected.emplace_back("plugin:window|internal_toggle_maximize", group1);
    expected.emplace_back("plugin:window|is_maximized", one_two);
    expected.emplace_back("plugin:window|minimize", one_two);
    expected.emplace_back("plugin:window|start_dragging", Windows{{"main", "settings"}, {"welcome"}, {"pill"}, {"popup"}});
    expected.emplace_back("plugin:window|toggle_maximize", one_two);
    // Guards the list itself: 7 entries above, 22 for menus, 16 for notifications and 6 for
    // windows make 51.
    ASSERT_EQ(expected.size(), 51u);

    const AllowTable table = resolved_allow_table();
    std::vector<std::pair<std::string, Windows>> actual;
    // Takes the keys and grants in the table's own order, so that the comparison at the end also
    // checks that order.
    for (const auto& [key, grants] : table) {
        Windows windows;
        for (const auto& grant : grants) {
            SCOPED_TRACE(key);
            // No grant is narrowed beyond its windows: it names no webviews and carries no scope,
            // and it holds for the app's own pages.
            EXPECT_EQ(grant.context, ExecutionContext::AppPages);
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope.has_value());
            windows.push_back(grant.windows);
        }
        actual.emplace_back(key, windows);
    }
    EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace tolvarin::shell
