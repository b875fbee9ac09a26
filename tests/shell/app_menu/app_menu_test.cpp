/*
 * Checks that menu item ids turn into the right commands, and those commands into the right calls
 * on the window host. An id goes through command_for for the command and through on_menu_event for
 * its effect, where a fake host records each call as text, in order. The same ids are then held
 * against the list of the ipc layer and against the menu model, so that the three stay in step.
 * Adding or removing a menu item means changing the tables and both counts of 15 here as well.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/shortcut/accelerator.h"
#include "fakes/fake_app_menu_host.h"
#include "ipc/commands/menu_commands.h"
#include "shell/app_menu/app_menu_model.h"
#include "shell/app_menu/app_menu_router.h"
#include "shell/app_menu/menu_command.h"

namespace tolvarin::shell::app_menu {
namespace {

using Action = ipc::MenuAction;
using Calls = std::vector<std::string>;

// Each id is checked at two levels: the command it parses to, and the host calls that command
// leads to. close-window is missing from the table because its calls depend on which window has
// focus; it has a test of its own.
TEST(AppMenu, CommandTable) {
    struct Case {
        const char* id;
        MenuCommand command;
        Calls calls;  // what on_menu_event does with it
    };
    // Ids match whole and by case, so "quit" and "Settings" come out as Ignored although
    // "quit-app" and "settings" are known, and an ignored id makes no call at all. About carries a
    // flag: with false it only opens the about page, with true the update check follows it.
    const Case cases[] = {
        {"settings", MenuCommand::Settings{}, {"open_settings"}},
        {"about", MenuCommand::About{false}, {"open_settings about"}},
        {"check-updates", MenuCommand::About{true}, {"open_settings about", "check_updates"}},
        {"quit-app", MenuCommand::Quit{}, {"quit"}},
        {"welcome", MenuCommand::Welcome{}, {"open_welcome"}},
        {"new-project", MenuCommand::ShowAndEmit{Action::NewProject}, {"show_main", "emit main menu-action \"new-project\""}},
        {"import-audio", MenuCommand::ShowAndEmit{Action::ImportAudio}, {"show_main", "emit main menu-action \"import-audio\""}},
        {"toggle-recording", MenuCommand::ShowAndEmit{Action::ToggleRecording},
         {"show_main", "emit main menu-action \"toggle-recording\""}},
        {"kind:meeting", MenuCommand::ShowAndEmit{Action::KindMeeting}, {"show_main", "emit main menu-action \"kind:meeting\""}},
        {"kind:brainstorm", MenuCommand::ShowAndEmit{Action::KindBrainstorm},
         {"show_main", "emit main menu-action \"kind:brainstorm\""}},
        {"kind:prompt", MenuCommand::ShowAndEmit{Action::KindPrompt}, {"show_main", "emit main menu-action \"kind:prompt\""}},
        // Zoom reaches a hidden main window without bringing it up.
        {"zoom-in", MenuCommand::Emit{Action::ZoomIn}, {"emit main menu-action \"zoom-in\""}},
        {"zoom-out", MenuCommand::Emit{Action::ZoomOut}, {"emit main menu-action \"zoom-out\""}},
        {"zoom-reset", MenuCommand::Emit{Action::ZoomReset}, {"emit main menu-action \"zoom-reset\""}},
        {"Settings", MenuCommand::Ignored{}, {}},
        {"quit", MenuCommand::Ignored{}, {}},
        {"", MenuCommand::Ignored{}, {}},
        {"kind:Meeting", MenuCommand::Ignored{}, {}},
        {"start-in:meeting:Inbox", MenuCommand::Ignored{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(command_for(c.id), c.command);
        // The host gathers calls, so each row needs a fresh one. The whole list is compared, which
        // makes an extra call or a changed order fail too.
        test::FakeAppMenuHost host;
        on_menu_event(host, c.id);
        EXPECT_EQ(host.calls, c.calls);
    }
}

// The pages' menu_command checks ids against a list of its own, as the
// command layer cannot see the shell: both must name the same items.
TEST(AppMenu, ThePagesMenuCommandsAreExactlyTheItemsTheMenuCarriesOut) {
    // The list starts with the ids of the ipc side and is then extended with those of the model,
    // so a name known to only one side is still put to both. With 15 from each and the seven
    // below, 37 ids are asked, and repeats do no harm.
    std::vector<std::string> ids(ipc::menu_command_ids().begin(), ipc::menu_command_ids().end());
    EXPECT_EQ(ids.size(), 15u);
    for (const auto& submenu : menu_model())
        for (const auto& entry : submenu.entries)
            if (entry.type == MenuEntry::Type::Item) ids.push_back(entry.id);
    // For these the check is only that both sides give the same answer. The first five are also
    // pinned as Ignored in CommandTable; the last two are not.
    for (const char* other : {"Settings", "quit", "", "kind:Meeting", "start-in:meeting:Inbox", "show-main", "zoom"})
        ids.emplace_back(other);
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        // Ignored is what command_for gives for an id it does not know, so being known to the ipc
        // layer has to equal not being Ignored here.
        EXPECT_EQ(ipc::is_menu_command(id), command_for(id) != MenuCommand(MenuCommand::Ignored{}));
    }
}

TEST(AppMenu, CloseWindowClosesOnlyTheFocusedMainSettingsOrWelcome) {
    struct Case {
        const char* name;
        // Focus by window label. A label left out stands for a window that cannot tell its state,
        // as main in the third row, and the search must go on past it to welcome.
        std::map<std::string, bool> focus;
        Calls calls;
    };
    // In the last row the popup and the pill have focus and still nothing is closed: the command
    // must not fall back to main when none of its three windows is focused.
    const Case cases[] = {
        {"main focused", {{"main", true}, {"settings", false}}, {"close main"}},
        {"settings focused", {{"main", false}, {"settings", true}, {"welcome", false}}, {"close settings"}},
        {"welcome focused, main cannot tell", {{"welcome", true}}, {"close welcome"}},
        {"only the popup or pill", {{"main", false}, {"popup", true}, {"pill", true}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAppMenuHost host;
        host.focus = c.focus;
        on_menu_event(host, "close-window");
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(AppMenu, FailingWindowsAreDropped) {
    test::FakeAppMenuHost host;
    // The host still records a window call that it then fails, so the list below shows what was
    // attempted.
    host.fail_windows = true;
    on_menu_event(host, "check-updates");
    on_menu_event(host, "welcome");
    // One host takes both events, so the list runs on across them. The update check comes after a
    // settings window that failed to open, and the second event is handled as if the first had
    // gone well.
    EXPECT_EQ(host.calls, (Calls{"open_settings about", "check_updates", "open_welcome"}));
}

// The model's items are what the shortcuts and the pages' menu_command
// reach: each id routes somewhere, and each shortcut parses.
TEST(AppMenuModel, ItemsRouteAndShortcutsParse) {
    const auto model = menu_model();
    std::vector<std::string> titles;
    std::vector<std::string> ids;
    for (const auto& submenu : model) {
        titles.push_back(submenu.title);
        for (const auto& e : submenu.entries) {
            // Only entries of type Item are routed and counted; the 15 below leaves out all
            // others.
            if (e.type != MenuEntry::Type::Item) continue;
            ids.push_back(e.id);
            SCOPED_TRACE(e.id);
            EXPECT_NE(command_for(e.id), MenuCommand(MenuCommand::Ignored{}));
        }
    }
    // The titles are compared in order, so moving a submenu fails as well as renaming one.
    EXPECT_EQ(titles, (std::vector<std::string>{"Tolvarin", "File", "Edit", "View", "Recording", "Window", "Help"}));
    EXPECT_EQ(ids.size(), 15u);

    std::vector<std::string> shortcuts;
    for (const auto& s : menu_shortcuts()) {
        SCOPED_TRACE(s.id);
        auto hotkey = shortcut::validate_accelerator(s.accelerator);
        // This has to stop the test, as the next line reads through the parsed hotkey.
        ASSERT_TRUE(hotkey.has_value());
        // CmdOrCtrl in the text is expected to come out as the control modifier.
        EXPECT_TRUE(hotkey->modifiers.control);
        shortcuts.push_back(s.id + " " + s.accelerator);
    }
    // Twelve shortcuts for 15 items: about, check-updates and welcome have none. The order is that
    // of menu_shortcuts, so a reordering there shows up here.
    EXPECT_EQ(shortcuts, (std::vector<std::string>{
                             "settings CmdOrCtrl+,", "quit-app CmdOrCtrl+Q", "new-project CmdOrCtrl+N",
                             "import-audio CmdOrCtrl+I", "toggle-recording CmdOrCtrl+R", "close-window CmdOrCtrl+W",
                             "zoom-in CmdOrCtrl+=", "zoom-out CmdOrCtrl+-", "zoom-reset CmdOrCtrl+0",
                             "kind:meeting CmdOrCtrl+1", "kind:brainstorm CmdOrCtrl+2", "kind:prompt CmdOrCtrl+3"}));
}

}  // namespace
}  // namespace tolvarin::shell::app_menu
