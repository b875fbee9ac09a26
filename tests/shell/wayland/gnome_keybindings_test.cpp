// The shortcuts of a Wayland session: GNOME's custom shortcuts written
// through GSettings (a back-end of the test's own that keeps them in memory
// and counts the writes, never the user's dconf), the commands to bind
// elsewhere, and what the status tells the pages.
#include "shell/shortcuts/gnome_keybindings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "fakes/recording_event_sink.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "shell/shortcuts/session_shortcuts.h"
#include "support/scoped_env.h"

namespace tolvarin::shortcut {
namespace {

// The first schema holds the list of paths of the custom shortcuts. The second describes a single
// shortcut and has no path of its own, so it is opened with the path of the entry wanted. A
// shortcut therefore lives in two places: its path in the list and its keys under that path.
constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCountingBackend = "tolvarin-counting";

// GSettings in memory, as GLib's memory back-end keeps them, with a count of
// the changes asked of it: each would be a call to dconf's service.
struct CountingBackend {
    // Has to stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type, and counting() casts back the same way.
    GSettingsBackend parent;
    // The back-end that holds the values. This object owns one reference, taken in
    // counting_backend_init and dropped in counting_finalize.
    GSettingsBackend* memory;
    // Touched only through atomic calls once set up, because the settings worker writes on its own
    // thread while a test reads the count.
    gint changes;
};
struct CountingBackendClass {
    GSettingsBackendClass parent_class;
};

// Defines counting_backend_get_type() and counting_backend_parent_class, and expects the functions
// counting_backend_init and counting_backend_class_init further down under exactly these names.
G_DEFINE_TYPE(CountingBackend, counting_backend, G_TYPE_SETTINGS_BACKEND)

CountingBackend* counting(GSettingsBackend* backend) { return reinterpret_cast<CountingBackend*>(backend); }
// The operations of a back-end are reached through its class structure, so forwarding a call means
// taking the inner back-end's class and passing the inner back-end, not the wrapper, as the
// instance.
GSettingsBackendClass* memory_class(GSettingsBackend* backend) {
    return G_SETTINGS_BACKEND_GET_CLASS(counting(backend)->memory);
}

GVariant* counting_read(GSettingsBackend* backend, const gchar* key, const GVariantType* type, gboolean defaults) {
    return memory_class(backend)->read(counting(backend)->memory, key, type, defaults);
}
// Counts the request before passing it on, so writing a value that is already there counts as
// well. That is what lets the tests notice needless writes.
gboolean counting_write(GSettingsBackend* backend, const gchar* key, GVariant* value, gpointer tag) {
    g_atomic_int_inc(&counting(backend)->changes);
    return memory_class(backend)->write(counting(backend)->memory, key, value, tag);
}
// A tree carries several keys at once, as when delayed settings are applied, and counts as one
// change however many keys it holds.
gboolean counting_write_tree(GSettingsBackend* backend, GTree* tree, gpointer tag) {
    g_atomic_int_inc(&counting(backend)->changes);
    return memory_class(backend)->write_tree(counting(backend)->memory, tree, tag);
}
// A reset counts even when the key has no value to lose, so code that resets without looking first
// shows up in the count.
void counting_reset(GSettingsBackend* backend, const gchar* key, gpointer tag) {
    g_atomic_int_inc(&counting(backend)->changes);
    memory_class(backend)->reset(counting(backend)->memory, key, tag);
}
gboolean counting_get_writable(GSettingsBackend* backend, const gchar* key) {
    return memory_class(backend)->get_writable(counting(backend)->memory, key);
}
GPermission* counting_get_permission(GSettingsBackend* backend, const gchar* path) {
    return memory_class(backend)->get_permission(counting(backend)->memory, path);
}
// Drops the inner back-end first and then calls the parent's finalize, which GObject needs to
// finish tearing down the instance.
void counting_finalize(GObject* object) {
    g_object_unref(counting(G_SETTINGS_BACKEND(object))->memory);
    G_OBJECT_CLASS(counting_backend_parent_class)->finalize(object);
}

void counting_backend_init(CountingBackend* self) {
    self->memory = g_memory_settings_backend_new();
    self->changes = 0;
}
// Puts the forwarding functions into the class. Of these only write, write_tree and reset raise
// the count; reads and questions about writability or permission pass through uncounted.
void counting_backend_class_init(CountingBackendClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = counting_finalize;
    GSettingsBackendClass* backend = G_SETTINGS_BACKEND_CLASS(klass);
    backend->read = counting_read;
    backend->write = counting_write;
    backend->write_tree = counting_write_tree;
    backend->reset = counting_reset;
    backend->get_writable = counting_get_writable;
    backend->get_permission = counting_get_permission;
}

// The changes asked of the process's settings so far.
int changes() {
    // The call returns a new reference, which g_autoptr drops. The cast in counting() is unchecked
    // and holds only because the fixture makes this back-end the process's default, so call
    // changes() only from GnomeKeybindings tests.
    g_autoptr(GSettingsBackend) backend = g_settings_backend_get_default();
    return g_atomic_int_get(&counting(backend)->changes);
}

// Uses EXPECT because an ASSERT can't be used in a function that returns a value. A text that
// doesn't parse marks the test as failed and goes on with an empty Hotkey.
Hotkey hotkey(std::string_view text) {
    auto parsed = validate_accelerator(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Hotkey{});
}

std::vector<std::string> listed() {
    g_autoptr(GSettings) list = g_settings_new(kList);
    // The array and its strings belong to the caller; they are copied into the result before
    // g_auto frees them.
    g_auto(GStrv) paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> out;
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    return out;
}

void set_listed(const std::vector<std::string>& paths) {
    // Borrows the characters of `paths` and needs the closing null pointer, by which GSettings
    // finds the end of the array.
    std::vector<const gchar*> strv;
    for (const auto& p : paths) strv.push_back(p.c_str());
    strv.push_back(nullptr);
    g_autoptr(GSettings) list = g_settings_new(kList);
    g_settings_set_strv(list, "custom-keybindings", strv.data());
}

// Reads one key of the entry, whether or not the list names it. A key that was never set or was
// reset gives the schema's default, which is why the tests expect "" after a removal.
std::string entry_key(std::string_view slot, const char* key) {
    g_autoptr(GSettings) entry = g_settings_new_with_path(kEntry, gnome_binding_path(slot).c_str());
    g_autofree gchar* value = g_settings_get_string(entry, key);
    return value;
}

// Writes the key alone and leaves the list as it is, so a test can make an entry that has keys but
// isn't listed.
void set_entry_key(std::string_view slot, const char* key, const char* value) {
    g_autoptr(GSettings) entry = g_settings_new_with_path(kEntry, gnome_binding_path(slot).c_str());
    g_settings_set_string(entry, key, value);
}

// Every GSettings of the process goes to the counting back-end. GLib picks
// the back-end once, at the first use, by the name in GSETTINGS_BACKEND.
class GnomeKeybindings : public ::testing::Test {
protected:
    // Runs before the suite's first test and so before GSettings looks for the back-end by name.
    // Registering an extension point that exists already just returns it, so it doesn't matter
    // whether GIO did so earlier.
    static void SetUpTestSuite() {
        g_io_extension_point_register(G_SETTINGS_BACKEND_EXTENSION_POINT_NAME);
        g_io_extension_point_implement(G_SETTINGS_BACKEND_EXTENSION_POINT_NAME, counting_backend_get_type(),
                                       kCountingBackend, 0);
    }
    void SetUp() override {
        // GLib ends the process when a schema it is asked to open isn't installed. A fatal failure
        // here keeps the test body from running and tells what to install.
        ASSERT_TRUE(gnome_keybindings_available()) << "scripts/setup.sh installs gnome-settings-daemon-common";
    }

    // As a member it is set while the fixture is built, before SetUp and the test body can touch
    // GSettings.
    test::ScopedEnv backend_{"GSETTINGS_BACKEND", std::optional<std::string>(kCountingBackend)};
    // The slot has to be the one the program uses itself: the session and leftover tests look
    // under this slot for what the program's own functions wrote or removed.
    const GnomeBinding toggle_{"tolvarin-toggle-recording", "Tolvarin: start or stop recording",
                               "/usr/bin/tolvarin --toggle-recording"};
    const GnomeBinding screenshot_{"tolvarin-screenshot", "Tolvarin: screenshot into the recording",
                                   "/usr/bin/tolvarin --screenshot"};
};

TEST(GnomeAccelerator, NamesModifiersAndKeysAsGnomeWritesThem) {
    struct Case {
        const char* accelerator;
        const char* gnome;
    };
    // The right column uses X key names: Page_Up, KP_7 for the numeric pad and apostrophe for the
    // quote. Letters become lower case, and CommandOrControl is Control here.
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

TEST_F(GnomeKeybindings, WritesUpdatesAndRemovesOurCustomShortcutOnlyAndOnlyWhatDiffers) {
    // A shortcut the user made in GNOME Settings.
    const std::string theirs = gnome_binding_path("custom0");
    // The back-end lives as long as the process, so the list is replaced as a whole to drop what
    // an earlier test left in it.
    set_listed({theirs});

    ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("CommandOrControl+Shift+Space")).has_value());
    // The vectors are compared in order: the user's path stays in front and ours is appended.
    EXPECT_EQ(listed(), (std::vector<std::string>{theirs, gnome_binding_path(toggle_.slot)}));
    EXPECT_EQ(entry_key(toggle_.slot, "name"), toggle_.name);
    EXPECT_EQ(entry_key(toggle_.slot, "command"), toggle_.command);
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "<Control><Shift>space");
    // The same binding again finds everything in place and writes nothing.
    int before = changes();
    ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("CommandOrControl+Shift+Space")).has_value());
    EXPECT_EQ(changes(), before);

    // A new combination updates the entry, in one change; the list names it
    // once.
    before = changes();
    ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("Alt+R")).has_value());
    // Exactly one, because only "binding" differs: name, command and the path in the list are
    // already as wanted.
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "<Alt>r");

    remove_gnome_binding(toggle_.slot);
    // A removal has two halves. The path leaves the list, and the keys under it are reset, since
    // they would otherwise stay stored without being listed.
    EXPECT_EQ(listed(), std::vector<std::string>{theirs});
    EXPECT_EQ(entry_key(toggle_.slot, "binding"), "");
    EXPECT_EQ(entry_key(toggle_.slot, "command"), "");
    // Removing what is gone writes nothing.
    before = changes();
    remove_gnome_binding(toggle_.slot);
    EXPECT_EQ(listed(), std::vector<std::string>{theirs});
    EXPECT_EQ(changes(), before);
}

TEST_F(GnomeKeybindings, TheRegistrarAnswersAtOnceAndItsWorkerWritesInTheOrderOfTheCalls) {
    // One step of a case: true calls register_hotkey, false calls unregister_hotkey, each with the
    // given combination.
    struct Call {
        bool registers;
        const char* accelerator;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        const char* bound;  // nullptr: nothing of ours listed
        bool writes;
    };
    // All calls of a case share one slot, which holds one combination. In the first case it holds
    // Control+Shift+Space, then Control+Alt+R, so the last call names a combination no longer
    // bound there and must not clear it.
    const Case cases[] = {
        // Letting go of the old combination leaves the new binding alone.
        {"a change registers the new combination first",
         {{true, "Control+Shift+Space"}, {true, "Control+Alt+R"}, {false, "Control+Shift+Space"}},
         "<Control><Alt>r",
         true},
        {"letting go of the bound combination removes it",
         {{true, "Control+Shift+Space"}, {false, "Control+Shift+Space"}},
         nullptr,
         true},
        {"letting go of a combination never bound", {{false, "Control+Shift+Space"}}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list and our entry left by the case before. This comes ahead of reading the
        // count, so the clean-up isn't taken for the registrar's writes.
        set_listed({});
        remove_gnome_binding(toggle_.slot);
        const int before = changes();
        auto settings = std::make_shared<GSettingsWorker>();
        // The worker's thread is held: every call answers without it.
        std::promise<void> release;
        // This first task keeps the worker waiting, so the tasks behind it stay queued. `release`
        // is declared after `settings` and is destroyed before it: if the test returns early, the
        // abandoned promise still ends the wait.
        ASSERT_TRUE(settings->post([held = release.get_future().share()](GSettingsBackend*) { held.wait(); }));
        GnomeKeybindingRegistrar registrar(toggle_, settings);
        for (const Call& call : c.calls) {
            if (call.registers)
                EXPECT_TRUE(registrar.register_hotkey(hotkey(call.accelerator)).has_value());
            else
                EXPECT_TRUE(registrar.unregister_hotkey(hotkey(call.accelerator)).has_value());
        }
        // The calls have all answered while the worker is held, so an equal count shows that none
        // of them wrote on the calling thread.
        EXPECT_EQ(changes(), before);
        release.set_value();

        // Waits for the queued writes, and has to come after set_value(), or the held task would
        // use up the whole time. The 60 seconds are a limit, not a delay. Reading the list sooner
        // would race with the worker.
        ASSERT_TRUE(settings->finish(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        EXPECT_EQ(changes() > before, c.writes);
        if (c.bound) {
            EXPECT_EQ(listed(), std::vector<std::string>{gnome_binding_path(toggle_.slot)});
            EXPECT_EQ(entry_key(toggle_.slot, "binding"), c.bound);
        } else {
            EXPECT_EQ(listed(), std::vector<std::string>{});
            EXPECT_EQ(entry_key(toggle_.slot, "binding"), "");
        }
    }
}

// A start removes what a program that was killed left, and writes nothing
// where nothing of ours is left: a start on GNOME, sway or Xfce with GNOME's
// schemas installed would otherwise write to the user's settings each time.
TEST_F(GnomeKeybindings, BindingsLeftByAKilledProgramGoAtStartAndTheUsersStay) {
    const std::string theirs = gnome_binding_path("custom0");
    const std::string toggle_path = gnome_binding_path(toggle_.slot);
    // The first flag is the argument of remove_leftover_bindings, the next three say what is left
    // in the settings beforehand, and the last two fields are the expected list and whether
    // anything may be written.
    struct Case {
        const char* name;
        bool gnome_holds_quick_start;
        bool toggle_left;
        bool screenshot_left;
        bool screenshot_keys_only;
        std::vector<std::string> kept;
        bool writes;
    };
    // In the killed case the list starts as custom0, toggle, screenshot. With GNOME holding the
    // quick start only the screenshot goes; with the flag false, as in the X11 case after it, the
    // toggle goes too.
    const Case cases[] = {
        {"X11, nothing of ours", false, false, false, false, {theirs}, false},
        {"GNOME on Wayland, nothing of ours", true, false, false, false, {theirs}, false},
        {"GNOME on Wayland, the quick-start binding as it stays", true, true, false, false, {theirs, toggle_path},
         false},
        {"GNOME on Wayland, killed while its pill showed", true, true, true, false, {theirs, toggle_path}, true},
        {"X11: the program grabs the keys itself", false, true, true, false, {theirs}, true},
        {"the screenshot's keys without its entry in the list", false, false, false, true, {theirs}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes our entries first, so that a case doesn't inherit keys from the one before, then
        // sets the list to the user's path alone.
        for (const GnomeBinding* ours : {&toggle_, &screenshot_}) remove_gnome_binding(ours->slot);
        set_listed({theirs});
        set_entry_key("custom0", "binding", "<Super>t");
        if (c.toggle_left) {
            ASSERT_TRUE(write_gnome_binding(toggle_, hotkey("Control+Shift+Space")).has_value());
        }
        if (c.screenshot_left) {
            ASSERT_TRUE(write_gnome_binding(screenshot_, hotkey("Control+Shift+S")).has_value());
        }
        // Only the command is stored and the list doesn't name the entry, so a clean-up that
        // merely walks the list would miss it.
        if (c.screenshot_keys_only) set_entry_key(screenshot_.slot, "command", screenshot_.command.c_str());

        // Read after the preparation, whose own writes are counted too.
        const int before = changes();
        remove_leftover_bindings(c.gnome_holds_quick_start);
        EXPECT_EQ(listed(), c.kept);
        EXPECT_EQ(changes() > before, c.writes) << changes() - before << " changes";
        EXPECT_EQ(entry_key(screenshot_.slot, "binding"), "");
        EXPECT_EQ(entry_key(screenshot_.slot, "command"), "");
        // The quick-start binding survives only if it was there and GNOME is to hold it; a missing
        // one is not created.
        const bool toggle_stays = c.toggle_left && c.gnome_holds_quick_start;
        EXPECT_EQ(entry_key(toggle_.slot, "binding"), toggle_stays ? "<Control><Shift>space" : "");
        EXPECT_EQ(entry_key("custom0", "binding"), "<Super>t");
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
    // The environment describes X11 without a display in all cases. The Wayland cases still expect
    // Wayland's ways, so the arguments given to session_registrars have to decide, not these
    // variables.
    test::ScopedEnv display("DISPLAY", std::nullopt);
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    test::ScopedEnv type("XDG_SESSION_TYPE", std::optional<std::string>("x11"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> desktop;
        // Leaves the optional empty for a null pointer, from which a std::string must not be
        // built.
        if (c.desktop) desktop = c.desktop;
        auto settings = std::make_shared<GSettingsWorker>();
        const SessionRegistrars registrars =
            session_registrars([](const Hotkey&, bool) {}, "/usr/bin/tolvarin", c.wayland, desktop, settings);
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
        // The X11 way has no command to show; value_or turns that into "" for the comparison.
        EXPECT_EQ(registrars.screenshot->command().value_or(""),
                  c.has_command ? "/usr/bin/tolvarin --screenshot" : "");
        // The status above is checked without waiting, but the binding is written by the worker
        // and can be read only once it has finished.
        ASSERT_TRUE(settings->finish(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        const bool bound = c.way == ShortcutWay::DesktopBinding;
        EXPECT_EQ(entry_key(toggle_.slot, "binding"), bound ? "<Control><Shift>space" : "");
        // The next case uses the same back-end: without this, sway would find the binding written
        // for GNOME and fail its check for "".
        remove_gnome_binding(toggle_.slot);
    }
}

TEST(ProgramCommand, QuotesTheProgramOnlyWhereAShellWouldSplitIt) {
    struct Case {
        const char* program;
        const char* command;
    };
    // A quote can't stand inside single quotes, so it's written by closing them, adding an escaped
    // quote and opening them again: it's becomes 'it'\''s'. The doubled backslash is C++ spelling
    // for one.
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
    // The names are separated by colons and one of them must be exactly GNOME.
    // "GNOME-Flashback:GNOME" passes through its second name, while "XGNOME" and "GNOME-Classic"
    // merely contain the word.
    for (const char* yes : {"GNOME", "ubuntu:GNOME", "GNOME-Flashback:GNOME"}) EXPECT_TRUE(names_gnome(yes)) << yes;
    for (const char* no : {"", "sway", "KDE", "XGNOME", "GNOME-Classic"}) EXPECT_FALSE(names_gnome(no)) << no;
}

}  // namespace
}  // namespace tolvarin::shortcut
