/*
 * Checks the text ids that stand for tray actions, in both directions, and that they never collide
 * with those of the application menu. An item is turned into an id and parsed back, and malformed
 * ids must give nothing. The last test gathers ids from real tray menus and feeds them to the
 * application menu's parser, then does the reverse.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/app_menu/app_menu_model.h"
#include "shell/app_menu/menu_command.h"
#include "shell/tray/tray_item.h"
#include "shell/tray/tray_menu.h"

namespace tolvarin::shell::tray {
namespace {

using Kind = RecordingType;

TEST(TrayItem, IdsRoundTrip) {
    const TrayItem items[] = {
        TrayItem::Open{},
        TrayItem::Start{},
        TrayItem::Stop{},
        TrayItem::Quit{},
        TrayItem::StartIn{false, Kind::Brainstorm, "Inbox"},
        TrayItem::StartIn{true, Kind::Prompt, "Inbox"},
        TrayItem::StartIn{false, Kind::Meeting, ""},
        // Names keep what the menu shows: no escaping, no mnemonics.
        TrayItem::StartIn{false, Kind::Meeting, "Q3_plan ü"},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.id());
        EXPECT_EQ(TrayItem::from_id(item.id()), item);
    }
    // The round trip would pass with any reversible format, so the exact text is pinned too:
    // prefix, kind in lower case, then the project's name. The flag chooses start-last over
    // start-in.
    EXPECT_EQ(TrayItem(TrayItem::StartIn{false, Kind::Brainstorm, "Inbox"}).id(), "start-in:brainstorm:Inbox");
    EXPECT_EQ(TrayItem(TrayItem::StartIn{true, Kind::Prompt, "Inbox"}).id(), "start-last:prompt:Inbox");
}

// The colon after the kind is required but the name may be empty: "start-in:meeting:" parses and
// "start-in:meeting" does not. Letter case counts, and a known id with more text behind it is
// refused.
TEST(TrayItem, FromIdParsesOnlyExactIds) {
    struct Case {
        const char* id;
        std::optional<TrayItem> expected;
    };
    const Case cases[] = {
        {"open", TrayItem::Open{}},
        {"quit", TrayItem::Quit{}},
        {"start-in:meeting:", TrayItem::StartIn{false, Kind::Meeting, ""}},
        {"start-last:prompt:Work", TrayItem::StartIn{true, Kind::Prompt, "Work"}},
        // Everything after the kind's colon is the name, colons too.
        {"start-in:prompt:a:b", TrayItem::StartIn{false, Kind::Prompt, "a:b"}},
        {"start-in:Meeting:Inbox", std::nullopt},
        {"start-in:meeting", std::nullopt},
        {"start-in:", std::nullopt},
        {"start-in", std::nullopt},
        {"Open", std::nullopt},
        {"", std::nullopt},
        {"quit-app", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TrayItem::from_id(c.id), c.expected);
    }
}

// Both menus see each other's ids on some desktops: neither may act on an id
// of the other.
TEST(TrayItem, TrayAndApplicationMenuIdsAreDisjoint) {
    Settings settings;
    settings.root = "/nonexistent";
    std::vector<std::string> tray_ids{"start-in"};
    // A std::function, because the lambda has to call itself to go down into submenus.
    std::function<void(const TrayMenu&)> collect = [&](const TrayMenu& menu) {
        for (const auto& entry : menu) {
            // Separators and the submenus of single projects carry no id, so there is nothing to
            // compare.
            if (!entry.id.empty()) tray_ids.push_back(entry.id);
            collect(entry.children);
        }
    };
    // One project with a last kind and one without, so that both start-last and start-in ids
    // occur.
    const std::vector<StartInProject> projects{{"Inbox", Kind::Meeting}, {"Work", std::nullopt}};
    collect(build_menu(false, settings, projects));
    collect(build_menu(true, settings, projects));
    // Guards against loops that pass because they had nothing to check. The idle menu alone gives
    // eleven ids: open, start, start-in, four for Inbox, three for Work, and quit.
    ASSERT_GT(tray_ids.size(), 10u);

    for (const auto& id : tray_ids) {
        SCOPED_TRACE(id);
        // Ignored is the application menu's answer to an id that is not its own.
        EXPECT_EQ(app_menu::command_for(id), app_menu::MenuCommand(app_menu::MenuCommand::Ignored{}));
    }
    for (const auto& submenu : app_menu::menu_model()) {
        for (const auto& entry : submenu.entries) {
            if (entry.type != app_menu::MenuEntry::Type::Item) continue;
            SCOPED_TRACE(entry.id);
            EXPECT_EQ(TrayItem::from_id(entry.id), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace tolvarin::shell::tray
