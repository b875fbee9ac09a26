/*
 * Tests the quick-start shortcut, the screenshot shortcut and the router that turns key presses
 * into work, directly and without the command layer. A fake registrar stands for the system: it
 * knows which keys are held, which belong to another program, and how many register calls were
 * made. The tables check the same rule from several sides: after a change, the status, the held
 * keys and the saved settings agree, and a refused or unsaved change leaves the old keys in place.
 * The router tests collect posted jobs and run them by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "app/quick_core_adapter.h"
#include "core/settings/settings_store.h"
#include "fakes/fake_registrar.h"
#include "ipc/commands/command_test_support.h"
#include "ipc/shortcuts/hotkey_routes.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "ipc/shortcuts/screenshot_shortcut.h"
#include "recording/quick/recording_shell.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using shortcut::ScreenshotShortcut;
using shortcut::ShortcutManager;
using shortcut::ShortcutStatus;

// A core whose settings file lies below a regular file when `save_fails`,
// so that no change can be written.
struct SavingCore : CoreFixture {
    // Gives a normal core, or one that runs but cannot save. Both keep running on the fakes; the
    // difference is where the settings file lies.
    std::shared_ptr<AppCore> make_core(bool save_fails) {
        fs::create_directories(root());
        if (!save_fails) {
            make();
            return core;
        }
        // A regular file in the place of a folder: blocker/settings.json can then neither be read
        // nor created, so loading yields the defaults and each save fails.
        write_file(dir / "blocker", "x");
        Settings defaults;
        // Set by hand because this branch goes around make(); the core still needs the test's own
        // folder as its root.
        defaults.root = root();
        core = AppCore::create(SettingsStore::load(dir / "blocker" / "settings.json", defaults), fake.deps());
        return core;
    }
};

// These two build the expected messages, which repeat the text the user typed.
std::string invalid(const std::string& text) { return text + " is not a valid shortcut"; }
std::string unavailable(const std::string& text) { return "Could not register " + text + ": another app may be using it"; }

// A shortcut that cannot be registered does not stop init: the status keeps the wanted text with
// registered false and the reason beside it.
TEST(QuickStartShortcut, InitRegistersOrReportsWhyNot) {
    struct Case {
        const char* name;
        // The text as it stands in the settings. The first case has blanks around it, and the
        // expected status shows it trimmed.
        std::string saved;
        const char* elsewhere;  // held by another program, or null
        ShortcutStatus expected;
    };
    const Case cases[] = {
        {"free combination", " CommandOrControl+Shift+Space ", nullptr,
         {"CommandOrControl+Shift+Space", true, std::nullopt}},
        {"held by another program", "Alt+Space", "Alt+Space",
         {"Alt+Space", false, AppError(AppError::Kind::ShortcutUnavailable, unavailable("Alt+Space"))}},
        {"no shortcut", "Shift+Space", nullptr,
         {"Shift+Space", false, AppError(AppError::Kind::ShortcutInvalid, invalid("Shift+Space"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null means that no other program holds anything.
        auto registrar = FakeRegistrar::with_taken(c.elsewhere);
        RecordingEventSink sink;
        ShortcutManager mgr(registrar);
        EXPECT_EQ(mgr.init(c.saved, sink), c.expected);
        // The status kept by the manager must equal the one init returned, error included.
        EXPECT_EQ(mgr.status(), c.expected);
        EXPECT_EQ(registrar->held_count(), c.expected.registered ? 1u : 0u);
        // Start-up goes on; the user hears of the problem as app-error.
        const std::vector<AppError> reported = sink.errors();
        // Both sides are true or both false: an event is sent exactly when the case expects an
        // error.
        EXPECT_EQ(reported.empty(), !c.expected.error.has_value());
        if (c.expected.error) {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported.front(), *c.expected.error);
        }
    }
}

// The new keys are registered before the save and the old ones released after it. If either step
// fails the old combination is still held, so the user does not end up without a working shortcut.
TEST(QuickStartShortcut, ChangeRegistersSavesThenReleasesTheOld) {
    const std::string old = "CommandOrControl+Shift+Space";
    // The prefix has 14 bytes and 60 follow, 74 in all. That is over the limit of 64, and the
    // expected message repeats just the first 64 bytes, the prefix and 50 times X.
    const std::string long_text = "Control+Shift+" + std::string(60, 'X');
    struct Case {
        const char* name;
        std::string wanted;
        const char* elsewhere;
        bool save_fails;
        std::string error;          // code + ": " + message; empty on success
        std::string held_after;     // the one combination held afterwards
        std::string saved_after;    // settings().shortcut afterwards
        // Counts attempts, refused ones included: keys held by another program give 1, a text
        // rejected before the registrar is asked gives 0.
        int new_registrations;      // register calls the change made
    };
    // The third case names the keys already held in other words, so the new text is saved without
    // a register call. In the fifth the registration succeeds and the save does not, so Alt+Q must
    // be given back: one attempt, but the old keys are held afterwards.
    const Case cases[] = {
        {"another combination", "Alt+Q", nullptr, false, "", "Alt+Q", "Alt+Q", 1},
        {"blanks around it", "  Alt+F5\t", nullptr, false, "", "Alt+F5", "Alt+F5", 1},
        {"the same keys in other words", "ctrl+shift+space", nullptr, false, "", old, "ctrl+shift+space", 0},
        {"held by another program", "Alt+Q", "Alt+Q", false, "shortcut_unavailable: " + unavailable("Alt+Q"), old, old,
         1},
        {"settings cannot be saved", "Alt+Q", nullptr, true, "io_error", old, old, 1},
        {"Shift alone", "Shift+S", nullptr, false, "shortcut_invalid: " + invalid("Shift+S"), old, old, 0},
        {"empty", "   ", nullptr, false, "shortcut_invalid: The shortcut is empty", old, old, 0},
        {"longer than 64 bytes", long_text, nullptr, false, "shortcut_invalid: " + invalid(long_text.substr(0, 64)),
         old, old, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavingCore f;
        auto core = f.make_core(c.save_fails);
        auto registrar = FakeRegistrar::with_taken(c.elsewhere);
        ShortcutManager mgr(registrar);
        const ShortcutStatus before = mgr.init(old, *core->sink());
        ASSERT_TRUE(before.registered);
        // Taken after init, whose own registration would otherwise be counted as part of the
        // change.
        const int registers_before = registrar->registers();

        const auto got = mgr.change(c.wanted, *core);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().display();
            // The status shows the user's spelling with the blanks removed, not a normalized form:
            // "  Alt+F5\t" becomes "Alt+F5".
            const ShortcutStatus expected{std::string(text::trim_white_space(c.wanted)), true, std::nullopt};
            EXPECT_EQ(*got, expected);
            EXPECT_EQ(mgr.status(), expected);
        } else {
            ASSERT_FALSE(got.has_value());
            // Compares the start, since the case for a failed save names just the code io_error
            // and not the message after it.
            EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
            EXPECT_EQ(mgr.status(), before);
        }
        EXPECT_TRUE(registrar->holds(c.held_after));
        // With the check above, this shows that the expected combination is held and nothing else
        // is.
        EXPECT_EQ(registrar->held_count(), 1u);
        // The manager's own view has to match the registrar's, because the router decides by it
        // whose press it was.
        EXPECT_TRUE(mgr.holds(FakeRegistrar::hotkey(c.held_after)));
        EXPECT_EQ(core->settings().shortcut, c.saved_after);
        EXPECT_EQ(registrar->registers() - registers_before, c.new_registrations);
    }
}

// activate() and deactivate() stand for the pill being shown and hidden. The keys are held between
// the two calls and free otherwise.
TEST(ScreenshotShortcut, FollowsThePillAndKeepsTheLastRefusal) {
    auto registrar = std::make_shared<FakeRegistrar>();
    ScreenshotShortcut ss(registrar, "not a shortcut");
    // An unusable saved text gives way to Control+Shift+S without an error in the status.
    EXPECT_EQ(ss.status(), (ShortcutStatus{"Control+Shift+S", false, std::nullopt}));
    const auto keys = FakeRegistrar::hotkey("Control+Shift+S");

    ASSERT_TRUE(ss.activate().has_value());
    EXPECT_TRUE(registrar->holds("Control+Shift+S"));
    EXPECT_TRUE(ss.fires_on(keys));
    ASSERT_TRUE(ss.activate().has_value());
    // Still one call after two activations: keys already held are not registered again, which
    // would risk a refusal by our own registration.
    EXPECT_EQ(registrar->registers(), 1);
    ss.deactivate();
    EXPECT_EQ(registrar->held_count(), 0u);
    EXPECT_FALSE(ss.fires_on(keys));

    // Possible here because deactivate() has released the keys; the next activation then meets
    // them in another program's hands.
    registrar->take_elsewhere("Control+Shift+S");
    const auto blocked = ss.activate();
    const AppError refusal(AppError::Kind::ShortcutUnavailable, unavailable("Control+Shift+S"));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), refusal);
    EXPECT_EQ(ss.status(), (ShortcutStatus{"Control+Shift+S", false, refusal}));
    // Hiding the pill keeps the error for the settings to show.
    ss.deactivate();
    EXPECT_EQ(ss.status().error, refusal);
}

// While the pill is hidden a change still registers the new keys once to learn whether they are
// free, then lets them go. While it is shown they replace the old ones.
TEST(ScreenshotShortcut, ChangeTriesTheKeysAndHoldsThemOnlyWhileThePillShows) {
    const std::string old = "Control+Shift+S";
    struct Case {
        const char* name;
        bool pill;
        std::string wanted;
        const char* elsewhere;
        bool save_fails;
        const char* error;  // code, or null
        // After a refusal this describes the old keys, which is why it is true in the failing
        // cases with the pill shown.
        bool registered;    // in the answer
        std::vector<std::string> held_after;
        std::string saved_after;
        int new_registrations;
    };
    // The last two cases differ in the pill alone. With it shown the same keys are already held
    // and need no call; with it hidden nothing is held, so they are tried once and released. In
    // both the new spelling is saved.
    const Case cases[] = {
        {"pill hidden", false, " Alt+S ", nullptr, false, nullptr, false, {}, "Alt+S", 1},
        {"pill hidden, held elsewhere", false, "Alt+S", "Alt+S", false, "shortcut_unavailable", false, {}, old, 1},
        {"pill shown", true, "Alt+S", nullptr, false, nullptr, true, {"Alt+S"}, "Alt+S", 1},
        {"pill shown, held elsewhere", true, "Alt+S", "Alt+S", false, "shortcut_unavailable", true, {old}, old, 1},
        {"pill shown, save fails", true, "Alt+S", nullptr, true, "io_error", true, {old}, old, 1},
        {"pill shown, same keys", true, "ctrl+shift+s", nullptr, false, nullptr, true, {old}, "ctrl+shift+s", 0},
        {"pill hidden, same keys", false, "ctrl+shift+s", nullptr, false, nullptr, false, {}, "ctrl+shift+s", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavingCore f;
        auto core = f.make_core(c.save_fails);
        auto registrar = FakeRegistrar::with_taken(c.elsewhere);
        ScreenshotShortcut ss(registrar, old);
        if (c.pill) ASSERT_TRUE(ss.activate().has_value());
        // Read after the activation, so the registration of the old keys is left out of the count.
        const int registers_before = registrar->registers();

        const auto got = ss.change(c.wanted, *core);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().code(), c.error);
            EXPECT_EQ(ss.status().accelerator, old);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().display();
            const ShortcutStatus expected{std::string(text::trim_white_space(c.wanted)), c.registered, std::nullopt};
            EXPECT_EQ(*got, expected);
            EXPECT_EQ(ss.status(), expected);
        }
        EXPECT_EQ(ss.status().registered, c.registered);
        EXPECT_EQ(registrar->held_count(), c.held_after.size());
        // The count above and this loop together pin down the whole set of held keys, the empty
        // one included.
        for (const std::string& held : c.held_after) EXPECT_TRUE(registrar->holds(held)) << held;
        EXPECT_EQ(core->settings().screenshot_shortcut, c.saved_after);
        EXPECT_EQ(registrar->registers() - registers_before, c.new_registrations);
    }
}

// Saving reports to the event sink, which may show the pill on the very
// thread that changes the shortcut; the change must neither wait for itself
// nor leave the old keys held.
TEST(ScreenshotShortcut, ThePillShowingDuringTheSaveEndsWithTheNewKeysHeld) {
    // Uses a core that can save, since the hook below runs when the save reports to the sink.
    SavingCore f;
    auto core = f.make_core(false);
    auto registrar = std::make_shared<FakeRegistrar>();
    auto ss = std::make_shared<ScreenshotShortcut>(registrar, "Control+Shift+S");
    bool shown = false;
    f.fake.sink->set_hook([&] {
        // The flag is set before activate() is called, so a further event does not activate a
        // second time, even one that arrives during that call.
        if (!std::exchange(shown, true)) (void)ss->activate();
    });
    const auto got = ss->change("Alt+S", *core);
    // The hook refers to this test's local variables and is taken out once the change is done.
    f.fake.sink->set_hook(nullptr);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // Without this the test could pass although the hook had not run and the pill had not been
    // shown in the middle of the change.
    EXPECT_TRUE(shown);
    // Registered, although the pill was hidden when the change began: the activation during the
    // save has to be taken into account at the end.
    EXPECT_EQ(*got, (ShortcutStatus{"Alt+S", true, std::nullopt}));
    EXPECT_TRUE(registrar->holds("Alt+S"));
    EXPECT_EQ(registrar->held_count(), 1u);
}

// The router posts a job for a press of keys that one of the shortcuts holds, and leaves the work
// itself to that job. Releases, unknown keys and keys not held at the moment post nothing.
TEST(HotkeyRoutes, PressesOfHeldCombinationsGoToTheirWork) {
    SavingCore f;
    auto core = f.make_core(false);
    auto registrar = std::make_shared<FakeRegistrar>();
    auto shell = std::make_shared<RecordingShell>();
    // Jobs wait here until the test runs them, so routing and its effect can be checked one after
    // the other.
    std::vector<std::move_only_function<void()>> posted;
    shortcut::HotkeyRoutes routes{
        .screenshot = std::make_shared<ScreenshotShortcut>(registrar, "Control+Shift+S"),
        .quick_start = std::make_shared<ShortcutManager>(registrar),
        .controller = quick::QuickController::create(std::make_shared<QuickCoreAdapter>(core), shell),
        .app = std::make_shared<RecordingShellPorts>(),
        .core = core,
        .capture = nullptr,
        .post = [&](std::move_only_function<void()> job) {
            posted.push_back(std::move(job));
            return true;
        },
    };
    (void)routes.quick_start->init("CommandOrControl+Shift+Space", *core->sink());
    const auto quick_keys = FakeRegistrar::hotkey("CommandOrControl+Shift+Space");
    const auto shot_keys = FakeRegistrar::hotkey("Control+Shift+S");

    struct Case {
        const char* name;
        shortcut::Hotkey keys;
        bool pressed;
        std::size_t posted;
    };
    // The quick-start press has to stay last: the list is cleared for each case, and the job it
    // posts is run after the loop.
    const Case cases[] = {
        {"quick-start release", quick_keys, false, 0},
        {"screenshot keys while the pill is hidden", shot_keys, true, 0},
        {"unknown keys", FakeRegistrar::hotkey("Alt+Z"), true, 0},
        {"quick-start press", quick_keys, true, 1},
    };
    shortcut::HotkeyRouter router;
    router.route(quick_keys, true);  // before the routes are set: dropped
    EXPECT_TRUE(posted.empty());
    router.set(routes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        router.route(c.keys, c.pressed);
        EXPECT_EQ(posted.size(), c.posted);
    }
    // Running the job is what opens the popup; routing alone does not touch the controller.
    posted.front()();
    EXPECT_EQ(routes.controller->state(), quick::FsmState::Popup);
    EXPECT_EQ(shell->calls(), std::vector<std::string>{"show_popup"});

    // With the pill up the screenshot keys are ours; outside a recording the
    // screenshot is silently nothing.
    ASSERT_TRUE(routes.screenshot->activate().has_value());
    posted.clear();
    router.route(shot_keys, true);
    // An ASSERT because the next line takes the first job, which must exist.
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    // A screenshot asked for with no recording running must not reach the user as an error.
    EXPECT_TRUE(f.fake.sink->errors().empty());
}

}  // namespace
}  // namespace tolvarin::test
