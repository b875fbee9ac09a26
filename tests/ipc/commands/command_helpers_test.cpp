/*
 * Calls the helpers behind the commands directly, without a dispatcher, and checks the returned
 * value or error together with the state left behind. Most tests loop over a table of cases. Where
 * the cases share one core, the loop first resets what an earlier case may have stored; the hot
 * corner test builds a new core for each case instead. Small fakes stand in for the shell's
 * folders and for the shortcut registration.
 */
#include "ipc/commands/command_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "core/settings/settings_store.h"
#include "fakes/fake_cursor_probe.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

// The shell's path resolver as a test sets it; the window calls are not
// used by these helpers.
class PathShell final : public ipc::ShellPorts {
public:
    bool allow_asset(const fs::path&) override { return true; }
    std::optional<bool> pill_visible() override { return std::nullopt; }
    void hide_pill() override {}
    void show_pill() override {}
    void screenshot_taken(const ScreenshotTaken&) override {}
    // This and post_main answer with errors, so a helper that came to depend on them would fail
    // visibly in these tests.
    Result<fs::path> cache_folder() override { return fail(AppError::io("no cache folder")); }
    std::optional<fs::path> downloads_folder() override { return downloads; }
    std::optional<fs::path> home_folder() override { return home; }
    std::optional<fs::path> resource_folder() override { return resources; }
    Result<void> post_main(std::move_only_function<void()>) override { return fail(AppError::io("no main loop")); }
    Result<std::optional<fs::path>> save_dialog(const share::SaveRequest&) override { return std::nullopt; }

    // An empty optional means that the system offers no such folder, and all three start that way.
    std::optional<fs::path> downloads;
    std::optional<fs::path> home;
    std::optional<fs::path> resources;
};

// Records what it was asked to change to.
class RecordingChanger final : public ipc::ShortcutChanger {
public:
    // Accepts whatever it is given, so an error seen in a shortcut test comes from the checks made
    // before this call.
    Result<shortcut::ShortcutStatus> change(std::string_view accelerator, AppCore&) override {
        changed.emplace_back(accelerator);
        return shortcut::ShortcutStatus{.accelerator = std::string(accelerator), .registered = true, .error = {}};
    }
    shortcut::ShortcutStatus status() const override { return {}; }
    std::vector<std::string> changed;
};

// A test that uses the core calls make() first; the hot corner test needs only the fixture's
// fakes.
struct HelpersFixture : ::testing::Test, CoreFixture {};

TEST_F(HelpersFixture, ApiKeysStatusAndStoring) {
    struct Case {
        const char* name;
        std::vector<std::pair<Provider, std::string>> stored;
        // When empty, the case only reads the status. Otherwise this key is stored and the status
        // comes from that call.
        std::optional<std::pair<Provider, std::string>> set;
        secrets::ApiKeyStatus status;  // when the call succeeds
        const char* error;             // code, or null
        std::optional<std::string> writing_key_after;
    };
    const Case cases[] = {
        {"only the writing key", {{Provider::OpenAiWriting, "sk-writing-0123456789"}}, std::nullopt,
         {.openai = false, .anthropic = false, .openai_writing = true}, nullptr, "sk-writing-0123456789"},
        {"nothing stored", {}, std::nullopt, {}, nullptr, std::nullopt},
        {"blanks around a key are trimmed", {}, std::pair{Provider::OpenAiWriting, std::string("  sk-writing-99999999 \t")},
         {.openai = false, .anthropic = false, .openai_writing = true}, nullptr, "sk-writing-99999999"},
        {"seven characters are refused", {{Provider::OpenAiWriting, "sk-writing-0123456789"}},
         std::pair{Provider::OpenAiWriting, std::string("sk-1234")}, {}, "invalid_api_key", "sk-writing-0123456789"},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one secret store, so it is emptied first. Otherwise the key from the
        // first case would still be there in "nothing stored".
        for (Provider p : {Provider::OpenAi, Provider::Anthropic, Provider::OpenAiWriting}) (void)fake.secrets->clear(p);
        for (const auto& [p, key] : c.stored) (void)fake.secrets->set(p, key);
        const auto got =
            c.set ? ipc::set_api_key_impl(*core, c.set->first, c.set->second) : ipc::api_key_status_impl(*core);
        if (c.error) {
            // The error may only be read when there is no value. A failed ASSERT ends the whole
            // test, not just this case.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().code(), c.error);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().display();
            EXPECT_EQ(*got, c.status);
        }
        // Checked after success and failure alike. The key with blanks around it must be stored as
        // "sk-writing-99999999", and the refused "sk-1234" must leave the earlier key in place.
        EXPECT_EQ(fake.secrets->get(Provider::OpenAiWriting).value(), c.writing_key_after);
    }
}

TEST(SameKeysAs, ComparesTheKeysNotTheSpelling) {
    struct Case {
        const char* name;
        const char* wanted;
        const char* other;
        const char* error;  // message, or null for success
    };
    // The last two rows fix how bad input counts. An unreadable other shortcut cannot clash, so
    // the new one passes. An unreadable new one is reported as invalid even though both texts are
    // equal, so validity is decided before the comparison.
    const Case cases[] = {
        {"same text", "Control+Shift+S", "Control+Shift+S", "Control+Shift+S is already the other"},
        {"blanks and case", "  control+SHIFT+s ", "Control+Shift+S", "control+SHIFT+s is already the other"},
        {"two names of one modifier", "CommandOrControl+Shift+S", "Control+Shift+S",
         "CommandOrControl+Shift+S is already the other"},
        {"another key", "Control+Shift+A", "Control+Shift+S", nullptr},
        {"other modifiers", "Control+Alt+S", "Control+Shift+S", nullptr},
        {"the other is no shortcut", "Control+Shift+S", "nonsense", nullptr},
        {"the new one is no shortcut", "Shift+S", "Shift+S", "Shift+S is not a valid shortcut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the wording that ends the message. The wanted text is quoted
        // without its outer blanks but in its own case: "  control+SHIFT+s " gives
        // "control+SHIFT+s is already the other".
        const auto got = ipc::same_keys_as(c.wanted, c.other, "the other");
        if (!c.error) {
            EXPECT_TRUE(got.has_value());
            continue;
        }
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().code(), "shortcut_invalid");
        EXPECT_EQ(got.error().message(), c.error);
    }
}

TEST_F(HelpersFixture, EachShortcutRefusesOnlyTheOthersKeys) {
    make();
    // A copy of the settings in force, from which the cases build their texts, so the test holds
    // whatever the default shortcuts are.
    const Settings s = core->settings();
    struct Case {
        const char* name;
        bool screenshot;  // which shortcut is changed
        std::string accelerator;
        std::string error;  // message; empty when the change goes through
    };
    const Case cases[] = {
        {"quick-start takes the screenshot keys", false, " " + s.screenshot_shortcut + " ",
         s.screenshot_shortcut + " is already the screenshot shortcut"},
        {"quick-start keeps its own keys", false, s.shortcut, ""},
        {"screenshot takes the quick-start keys", true, s.shortcut, s.shortcut + " is already the quick-start shortcut"},
        {"screenshot without Control, Alt or Command", true, "Shift+F5", "Shift+F5 is not a valid shortcut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new changer for each case, so its list shows this case's calls alone.
        RecordingChanger changer;
        const auto got = c.screenshot ? ipc::set_screenshot_shortcut_impl(*core, changer, c.accelerator)
                                      : ipc::set_shortcut_impl(*core, changer, c.accelerator);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value());
            // The accepted shortcut must reach the changer exactly once.
            EXPECT_EQ(changer.changed, std::vector<std::string>{c.accelerator});
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().code(), "shortcut_invalid");
            EXPECT_EQ(got.error().message(), c.error);
            // A refusal has to come before the changer is asked, or the new keys would be
            // registered although the command failed.
            EXPECT_TRUE(changer.changed.empty());
        }
    }
}

TEST_F(HelpersFixture, HotCornerRuntimeAndSavedSettingsAgreeAfterEveryOutcome) {
    const HotCornerConfig on{.enabled = true, .corner = Corner::BottomRight, .modifier = Modifier::Alt};
    struct Case {
        const char* name;
        bool supported;
        bool save_fails;
        const char* error;
        // One value serves for both places because they must never differ: the new configuration
        // on success, the default one after either failure.
        HotCornerConfig after;  // in the runtime and in the settings
    };
    const Case cases[] = {
        {"applied and saved", true, false, nullptr, on},
        {"unsupported", false, false, "hot_corner_unsupported", HotCornerConfig{}},
        {"save fails", true, true, "io_error", HotCornerConfig{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder, store, core and runtime for each case, so a configuration applied in the first
        // row cannot pass for the outcome of a later one.
        TempDir here;
        fs::create_directories(here / "Library");
        Settings defaults;
        defaults.root = here / "Library";
        // A settings file below a regular file can never be written.
        write_file(here / "blocker", "x");
        // For the failing case the settings path runs through "blocker", which is a file and not a
        // folder. The other store is built from the defaults alone, without a path.
        auto store = c.save_fails ? SettingsStore::load(here / "blocker" / "settings.json", defaults)
                                  : SettingsStore(defaults);
        auto local = AppCore::create(std::move(store), fake.deps());
        hot_corner::HotCornerRuntime rt(
            std::make_shared<FakeCursorProbe>(),
            c.supported ? hot_corner::HotCornerSupport{}
                        : hot_corner::HotCornerSupport{.supported = false,
                                                       .reason = hot_corner::UnsupportedReason::Wayland},
            [] {});
        const auto got = ipc::set_hot_corner_impl(*local, rt, on);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().code(), c.error);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().display();
            EXPECT_EQ(*got, (ipc::HotCornerStatus{.supported = true, .reason = std::nullopt, .config = on}));
        }
        // Both sides are checked after failures too. If the save fails, a runtime still running
        // the new configuration would be caught here, since the settings hold the default.
        EXPECT_EQ(rt.config(), c.after);
        EXPECT_EQ(local->settings().hot_corner, c.after);
    }
}

TEST_F(HelpersFixture, ExportDirTakesTheFirstFolderThatApplies) {
    make();
    fs::create_directories(dir / "Exports");
    struct Case {
        const char* name;
        std::optional<fs::path> saved;
        bool delete_saved;
        std::optional<fs::path> downloads;
        std::optional<fs::path> home;
        fs::path expected;
    };
    // Going down the rows, the candidates drop out one by one, which shows the order: the saved
    // folder, Downloads, the home folder, and last the library root.
    const Case cases[] = {
        {"saved folder", dir / "Exports", false, dir / "Downloads", dir / "home", dir / "Exports"},
        {"saved folder deleted", dir / "Gone", true, dir / "Downloads", dir / "home", dir / "Downloads"},
        {"nothing saved", std::nullopt, false, dir / "Downloads", dir / "home", dir / "Downloads"},
        {"no Downloads", std::nullopt, false, std::nullopt, dir / "home", dir / "home"},
        {"no user folders", std::nullopt, false, std::nullopt, std::nullopt, root()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saved) {
            // The folder exists while it is being saved and is removed only afterwards, which
            // leaves a setting that names a missing folder.
            fs::create_directories(*c.saved);
            ASSERT_TRUE(core->set_export_dir(*c.saved).has_value());
            if (c.delete_saved) fs::remove_all(*c.saved);
        } else {
            // The core is shared by the rows, so the folder saved by an earlier one has to be
            // cleared. Without this, "nothing saved" would still hold the "Gone" folder of the row
            // before.
            ASSERT_TRUE(core->update_prefs([](Settings& s) { s.export_dir.reset(); }).has_value());
        }
        PathShell app;
        app.downloads = c.downloads;
        app.home = c.home;
        EXPECT_EQ(ipc::export_dir(app, *core), c.expected);
        // A deleted folder is skipped, not forgotten.
        EXPECT_EQ(core->settings().export_dir, c.saved);
    }
}

TEST(NoticeDirs, TheResourceFoldersNoticesOrNothing) {
    PathShell app;
    // Without a resource folder the list is empty, not a relative "notices" path.
    EXPECT_TRUE(ipc::notice_dirs(app).empty());
    // The test does not create this folder, and the answer names its notices folder all the same.
    app.resources = "/opt/tolvarin/share";
    EXPECT_EQ(ipc::notice_dirs(app), std::vector<fs::path>{"/opt/tolvarin/share/notices"});
}

}  // namespace
}  // namespace tolvarin::test
