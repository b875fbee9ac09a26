#include <gtest/gtest.h>

#include "shell/tray/dbus_menu.h"

namespace tolvarin::shell::tray {
namespace {

MenuEntry item(std::string id, std::string label) { return {MenuEntry::Type::Item, std::move(id), std::move(label), {}}; }
MenuEntry separator() { return {MenuEntry::Type::Separator, {}, {}, {}}; }
MenuEntry submenu(std::string label, std::vector<MenuEntry> children) {
    return {MenuEntry::Type::Submenu, {}, std::move(label), std::move(children)};
}

// The number of the item with this tray id.
std::optional<int> number_of(const DbusMenu& menu, std::string_view id) {
    for (int n = 0; n < 100; ++n)
        if (menu.action(n) == std::optional<std::string>(id)) return n;
    return std::nullopt;
}

std::string printed(GVariant* value) {
    g_variant_ref_sink(value);
    gchar* text = g_variant_print(value, FALSE);
    std::string out(text);
    g_free(text);
    g_variant_unref(value);
    return out;
}

TEST(DbusMenu, EntriesKeepTheirNumbersAcrossChangesAndOnlyChangesCount) {
    DbusMenu menu;
    const TrayMenu idle{item("open", "Open"), item("start", "Start"),
                        submenu("Start in", {submenu("Inbox", {item("start-in:meeting:Inbox", "Meeting")})}),
                        separator(), item("quit", "Quit")};
    ASSERT_TRUE(menu.set(idle));
    const unsigned first = menu.revision();
    const auto open = number_of(menu, "open");
    const auto quit = number_of(menu, "quit");
    const auto meeting = number_of(menu, "start-in:meeting:Inbox");
    ASSERT_TRUE(open && quit && meeting);

    // The same menu again is no change: no new revision for the panel.
    EXPECT_FALSE(menu.set(idle));
    EXPECT_EQ(menu.revision(), first);

    // While recording: the entries still there keep their numbers, and a
    // click the panel sends for a vanished entry finds nothing.
    const TrayMenu busy{item("open", "Open"), item("stop", "Stop recording"), separator(), item("quit", "Quit")};
    ASSERT_TRUE(menu.set(busy));
    EXPECT_GT(menu.revision(), first);
    EXPECT_EQ(number_of(menu, "open"), open);
    EXPECT_EQ(number_of(menu, "quit"), quit);
    EXPECT_EQ(menu.action(*meeting), std::nullopt);
    EXPECT_FALSE(menu.contains(*meeting));
    // The root, separators and submenus run nothing.
    EXPECT_EQ(menu.action(0), std::nullopt);

    ASSERT_TRUE(menu.set(idle));
    EXPECT_EQ(number_of(menu, "start-in:meeting:Inbox"), meeting);
}

TEST(DbusMenu, LayoutFollowsTheRequestedDepthAndEscapesMnemonics) {
    DbusMenu menu;
    ASSERT_TRUE(menu.set({item("open", "My_Project"), submenu("Start in", {item("a", "A")}), separator()}));
    const std::string all = printed(menu.layout(0, -1));
    EXPECT_NE(all.find("'My__Project'"), std::string::npos) << all;
    EXPECT_NE(all.find("'children-display': <'submenu'>"), std::string::npos) << all;
    EXPECT_NE(all.find("'type': <'separator'>"), std::string::npos) << all;
    EXPECT_NE(all.find("'A'"), std::string::npos) << all;
    // One level: the submenu without its entries.
    EXPECT_EQ(printed(menu.layout(0, 1)).find("'A'"), std::string::npos);
    EXPECT_EQ(menu.layout(99, -1), nullptr);

    // Every entry's properties when no ids are named; the named ones only,
    // skipping unknown ones, otherwise.
    EXPECT_EQ(printed(menu.group_properties({})).find("'A'") != std::string::npos, true);
    const std::string one = printed(menu.group_properties({*number_of(menu, "a"), 99}));
    EXPECT_EQ(one, "[(" + std::to_string(*number_of(menu, "a")) + ", {'label': <'A'>})]");
}

TEST(DbusMenu, AnIdListedTwiceGetsTwoEntries) {
    DbusMenu menu;
    ASSERT_TRUE(menu.set({item("x", "First"), item("x", "Second")}));
    const std::string all = printed(menu.layout(0, -1));
    EXPECT_NE(all.find("'First'"), std::string::npos);
    EXPECT_NE(all.find("'Second'"), std::string::npos);
}

}  // namespace
}  // namespace tolvarin::shell::tray
