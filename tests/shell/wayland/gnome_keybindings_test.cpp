// The shortcuts of a Wayland session: GNOME's custom shortcuts written
// through GSettings (its memory back-end, private to the test process), the
// commands to bind elsewhere, and what the status tells the pages.
#include "shell/shortcuts/gnome_keybindings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "fakes/recording_event_sink.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "shell/shortcuts/session_shortcuts.h"
#include "support/scoped_env.h"

namespace tolvarin::shortcut {
namespace {

constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

Hotkey hotkey(std::string_view text) {
    auto parsed = validate_accelerator(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Hotkey{});
}

std::vector<std::string> listed() {
    g_autoptr(GSettings) list = g_settings_new(kList);
    g_auto(GStrv) paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> out;
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    return out;
}

std::string entry_key(std::string_view slot, const char* key) {
    g_autoptr(GSettings) entry = g_settings_new_with_path(kEntry, gnome_binding_path(slot).c_str());
    g_autofree gchar* value = g_settings_get_string(entry, key);
    return value;
}

// Every GSettings of the process goes to memory, never to the user's dconf.
class GnomeKeybindings : public ::testing::Test {
protected:
    test::ScopedEnv backend_{"GSETTINGS_BACKEND", std::optional<std::string>("memory")};
    const GnomeBinding toggle_{"tolvarin-toggle-recording", "Tolvarin: start or stop recording",
                               "/usr/bin/tolvarin --toggle-recording"};
};

TEST(GnomeAccelerator, NamesModifiersAndKeysAsGnomeWritesThem) {
    struct Case {
        const char* accelerator;
        const char* gnome;
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+Space", "<Control><Shift>space"},
        {"Control+Shift+S", "<Control><Shift>s"},
        {"Super+Alt+F5", "<Super><Alt>F5"},
        {"Control+PageUp", "<Control>Page_Up"},
        {"Alt+Numpad7", "<Alt>KP_7"},
        {"Control+Quote", "<Control>apostrophe"},
        {"Control+Alt+9", "<Control><Alt>9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accelerator);
        EXPECT_EQ(gnome_accelerator(hotkey(c.accelerator)), c.gnome);
    }
}

TEST_F(GnomeKeybindings, WritesUpdatesAndRemovesOurCustomShortcutOnly) {
    ASSERT_TRUE(gnome_keybindings_available()) << "scripts/setup.sh installs gnome-settings-daemon-common";
    // A shortcut the user made in GNOME Settings.
    const std::string theirs = gnome_binding_path("custom0");
    {
        g_autoptr(GSettings) list = g_settings_new(kList);
        const gchar* paths[] = {theirs.c_str(), nullptr};
        g_settings_set_strv(list, "custom-keybindings", paths);
    }

    ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("CommandOrControl+Shift+Space")).has_value());
    EXPECT_EQ(listed(), (std::vector<std::string>{theirs, gnome_binding_path(toggle_.slot)}));
    EXPECT_EQ(entry_key(toggle_.slot, "name"), toggle_.name);
    EXPECT_EQ(entry_key(toggle_.slot, "command"), toggle_.command);
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "<Control><Shift>space");

    // A new combination updates the entry; the list names it once.
    ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("Alt+R")).has_value());
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "<Alt>r");

    remove_gnome_binding(toggle_.slot);
    EXPECT_EQ(listed(), std::vector<std::string>{theirs});
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "");
    EXPECT_EQ(entry_key(toggle_.slot, "command"), "");
    // Removing what is gone changes nothing.
    remove_gnome_binding(toggle_.slot);
    EXPECT_EQ(listed(), std::vector<std::string>{theirs});
}

TEST_F(GnomeKeybindings, AChangeThatRegistersTheNewCombinationFirstKeepsIt) {
    GnomeKeybindingRegistrar registrar(toggle_);
    ASSERT_TRUE(registrar.register_hotkey(hotkey("Control+Shift+Space")).has_value());
    ASSERT_TRUE(registrar.register_hotkey(hotkey("Control+Alt+R")).has_value());
    // Letting go of the old combination leaves the new binding alone.
    ASSERT_TRUE(registrar.unregister_hotkey(hotkey("Control+Shift+Space")).has_value());
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "<Control><Alt>r");
    ASSERT_TRUE(registrar.unregister_hotkey(hotkey("Control+Alt+R")).has_value());
    EXPECT_EQ(listed(), std::vector<std::string>{});
}

TEST_F(GnomeKeybindings, BindingsLeftByAKilledProgramGoAtStartAndTheUsersStay) {
    ASSERT_TRUE(gnome_keybindings_available());
    const GnomeBinding screenshot{"tolvarin-screenshot", "Tolvarin: screenshot into the recording",
                                  "/usr/bin/tolvarin --screenshot"};
    struct Case {
        const char* name;
        bool gnome_holds_quick_start;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"GNOME on Wayland: the quick-start binding is the shortcut", true,
         {gnome_binding_path("custom0"), gnome_binding_path(toggle_.slot)}},
        {"X11: the program grabs the keys itself", false, {gnome_binding_path("custom0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            g_autoptr(GSettings) list = g_settings_new(kList);
            const std::string theirs = gnome_binding_path("custom0");
            const gchar* paths[] = {theirs.c_str(), nullptr};
            g_settings_set_strv(list, "custom-keybindings", paths);
        }
        // A program killed while its pill showed.
        ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("Control+Shift+Space")).has_value());
        ASSERT_TRUE(write_gnome_binding(screenshot, hotkey("Control+Shift+S")).has_value());

        remove_leftover_bindings(c.gnome_holds_quick_start);
        EXPECT_EQ(listed(), c.kept);
        EXPECT_EQ(entry_key(screenshot.slot, "binding"), "");
        EXPECT_EQ(entry_key(screenshot.slot, "command"), "");
    }
}

TEST_F(GnomeKeybindings, TheSessionDecidesTheWayAndTheStatusSaysIt) {
    struct Case {
        const char* name;
        bool wayland;
        const char* desktop;
        ShortcutWay way;
        bool registered;
        bool has_command;
    };
    const Case cases[] = {
        {"GNOME on Wayland", true, "GNOME", ShortcutWay::DesktopBinding, true, true},
        {"Ubuntu's GNOME on Wayland", true, "ubuntu:GNOME", ShortcutWay::DesktopBinding, true, true},
        {"sway", true, "sway", ShortcutWay::Command, false, true},
        {"no desktop named", true, nullptr, ShortcutWay::Command, false, true},
        // No X display in this test: the X11 grab is refused, but it is
        // still the way.
        {"X11", false, "GNOME", ShortcutWay::Hotkey, false, false},
    };
    test::ScopedEnv display("DISPLAY", std::nullopt);
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    test::ScopedEnv type("XDG_SESSION_TYPE", std::optional<std::string>("x11"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> desktop;
        if (c.desktop) desktop = c.desktop;
        const SessionRegistrars registrars =
            session_registrars([](const Hotkey&, bool) {}, "/usr/bin/tolvarin", c.wayland, desktop);
        test::RecordingEventSink sink;
        ShortcutManager manager(registrars.quick_start);
        const ShortcutStatus status = manager.init("CommandOrControl+Shift+Space", sink);
        EXPECT_EQ(status.way, c.way);
        EXPECT_EQ(status.registered, c.registered);
        if (c.has_command)
            EXPECT_EQ(status.command, std::optional<std::string>("/usr/bin/tolvarin --toggle-recording"));
        else
            EXPECT_EQ(status.command, std::nullopt);
        EXPECT_EQ(manager.status(), status);
        EXPECT_EQ(registrars.screenshot->command().value_or(""),
                  c.has_command ? "/usr/bin/tolvarin --screenshot" : "");
        if (registrars.quick_start->way() == ShortcutWay::DesktopBinding) remove_gnome_binding("tolvarin-toggle-recording");
    }
}

TEST(ProgramCommand, QuotesTheProgramOnlyWhereAShellWouldSplitIt) {
    struct Case {
        const char* program;
        const char* command;
    };
    const Case cases[] = {
        {"/usr/bin/tolvarin", "/usr/bin/tolvarin --toggle-recording"},
        {"/opt/Tolvarin-1.2/tolvarin", "/opt/Tolvarin-1.2/tolvarin --toggle-recording"},
        {"/home/a b/tolvarin", "'/home/a b/tolvarin' --toggle-recording"},
        {"/home/it's/tolvarin", "'/home/it'\\''s/tolvarin' --toggle-recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(program_command(c.program, kToggleRecordingOption), c.command);
    }
}

TEST(ProgramCommand, GnomeIsFoundInTheDesktopList) {
    for (const char* yes : {"GNOME", "ubuntu:GNOME", "GNOME-Flashback:GNOME"}) EXPECT_TRUE(names_gnome(yes)) << yes;
    for (const char* no : {"", "sway", "KDE", "XGNOME", "GNOME-Classic"}) EXPECT_FALSE(names_gnome(no)) << no;
}

}  // namespace
}  // namespace tolvarin::shortcut
