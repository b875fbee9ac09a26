/*
 * Runs the settings store against real files in a temporary folder. Loading turns settings.json
 * into settings, falling back to the defaults for single fields or for the whole file, and an
 * update applies a change, prepares the root folder and writes the file through a temporary one.
 * The saved flag is false after loading a missing or unreadable file and becomes true with the
 * first successful update. A file that cannot be used is moved to a .corrupt name instead of being
 * overwritten, and a failed update must leave both memory and disk as they were.
 */
#include "core/settings/settings_store.h"

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/files/read_caps.h"
#include "core/settings/settings_file.h"
#include "core/settings/settings_json.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TOLVARIN_FIXTURES) / "settings";

struct Files {
    test::TempDir dir;
    fs::path config = dir / "config";
    fs::path path = config / "settings.json";
    fs::path corrupt = config / "settings.json.corrupt";
    fs::path tmp = config / "settings.json.tmp";
    Settings defaults = settings::default_settings(dir / "Documents");

    Files() { fs::create_directories(config); }
};

using Change = std::function<void(Settings&)>;

// Two outcomes are kept apart. A file that does not parse as settings is moved aside whole and
// gives the plain defaults. One that parses stays in place untouched, and a value that cannot be
// used falls back on its own while its neighbours are kept.
TEST(SettingsStoreLoad, FixtureTable) {
    struct Case {
        const char* name;
        const char* fixture;  // nullptr: the text below, or no file when it is empty
        bool set_aside;       // moved to settings.json.corrupt
        // False just for the missing file: a file that was read but did not parse still counts as
        // saved.
        bool saved;
        Change expected;  // applied to the defaults
        std::string text = {};
    };
    // Changes nothing, so onboarded keeps its default too. The empty object, in contrast, expects
    // onboarded to be true, because a file that parses without that key belongs to someone already
    // set up.
    auto defaults_of_unparsable = [](Settings&) {};
    // Deep nesting can exhaust the stack of a recursive parser; these rows expect an ordinary
    // refusal instead.
    const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
    // Valid JSON, only longer than any settings file.
    const std::string padded = "{" + std::string(atomic::kSettingsJsonCap, ' ') + "}";
    // The table shows which bad values cost the whole file and which cost one field. An unknown
    // lastType or a string for autoUpdate refuses the file, while an unknown transcription, a
    // partial hotCorner, a manual proxy without a URL or a relative path does not. The row with
    // NUL bytes builds them by count, since a string literal converted to std::string would end at
    // the first one.
    const Case cases[] = {
        {"missing", nullptr, false, false, [](Settings&) {}},
        {"empty", "empty.json", true, true, defaults_of_unparsable},
        {"empty object", "empty_object.json", false, true, [](Settings& s) { s.onboarded = true; }},
        {"duplicate key", "duplicate_key.json", true, true, defaults_of_unparsable},
        {"root a number", "root_number.json", true, true, defaults_of_unparsable},
        {"lastType no wire string", "last_type_unknown.json", true, true, defaults_of_unparsable},
        {"autoUpdate a string", "auto_update_string.json", true, true, defaults_of_unparsable},
        {"version over 32 bits", "version_too_large.json", true, true, defaults_of_unparsable},
        {"not an object", "not_an_object.json", true, true, defaults_of_unparsable},
        {"trailing value", "trailing_value.json", true, true, defaults_of_unparsable},
        {"not utf-8", "not_utf8.json", true, true, defaults_of_unparsable},
        {"shortcut nested 20,000 deep", nullptr, true, true, defaults_of_unparsable,
         R"({"onboarded":true,"shortcut":)" + deep + "}"},
        {"hotCorner nested 20,000 deep", nullptr, true, true, defaults_of_unparsable,
         R"({"hotCorner":{"enabled":)" + deep + "}}"},
        {"share nested 100,000 deep, past the size cap", nullptr, true, true, defaults_of_unparsable,
         R"({"share":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
        {"past the size cap", nullptr, true, true, defaults_of_unparsable, padded},
        {"NUL bytes after the object", nullptr, true, true, defaults_of_unparsable,
         std::string(R"({"language":"de"})") + std::string(3, '\0')},
        {"unknown transcription", "unknown_transcription.json", false, true,
         [](Settings& s) {
             s.onboarded = true;
             s.transform_provider = TransformProvider::Ollama;
             s.language = "de";
         }},
        {"hotCorner without corner", "hot_corner_partial.json", false, true,
         [](Settings& s) {
             s.onboarded = true;
             s.language = "fr";
         }},
        {"manual proxy, empty url", "manual_proxy_empty_url.json", false, true,
         [](Settings& s) { s.onboarded = true; }},
        {"manual proxy, no url", "manual_proxy_no_url.json", false, true, [](Settings& s) { s.onboarded = true; }},
        {"watchDir without watchOn", "watch_dir_without_watch_on.json", false, true,
         [](Settings& s) {
             // A watch folder given without the switch turns watching on.
             s.onboarded = true;
             s.watch_dir = "/srv/inbox";
             s.watch_on = true;
         }},
        {"watchOn without watchDir", "watch_on_without_watch_dir.json", false, true,
         [](Settings& s) { s.onboarded = true; }},
        {"nulls count as absent", "onboarded_null.json", false, true, [](Settings& s) { s.onboarded = true; }},
        {"relative paths", "relative_paths.json", false, true, [](Settings& s) { s.onboarded = true; }},
        {"each field on its own", "field_values.json", false, true,
         [](Settings& s) {
             // Fields not set here, such as root and language, must come out at their defaults.
             s.last_project = "Client Work";
             s.last_type = RecordingType::Prompt;
             s.shortcut = "Alt+Shift+R";
             s.hot_corner = {.enabled = true, .corner = Corner::BottomRight, .modifier = Modifier::Ctrl};
             s.transform_provider = TransformProvider::ClaudeCode;
             s.ollama_base_url = "http://gpu.lan:11434/api";
             s.ollama_model = "owner/model:7b";
             s.screenshot_links = ScreenshotLinks::Path;
             s.share.format = ShareFormat::Html;
             s.export_dir = "/srv/exports";
             s.onboarded = true;
             s.offer_downloads = true;
             s.watch_kind = RecordingType::Brainstorm;
             s.proxy_mode = proxy::ProxyMode::Manual;
             s.proxy_url = "http://gateway:3128";
             s.proxy_username = "ada";
             s.proxy_bypass = "a.lan, b.lan, c.lan";
             s.version = 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        const bool has_file = c.fixture != nullptr || !c.text.empty();
        // Kept so that the file can be compared byte for byte afterwards, under whichever name it
        // ends up.
        const std::string original = c.fixture ? test::read_file(kFixtures / c.fixture) : c.text;
        if (has_file) test::write_file(f.path, original);
        SettingsStore store = SettingsStore::load(f.path, f.defaults);

        Settings expected = f.defaults;
        c.expected(expected);
        EXPECT_EQ(store.settings(), expected);
        EXPECT_EQ(store.saved(), c.saved);
        if (c.set_aside) {
            EXPECT_FALSE(fs::exists(f.path));
            EXPECT_EQ(test::read_file(f.corrupt), original);
        } else {
            EXPECT_EQ(fs::exists(f.path), has_file);
            if (has_file) {
                EXPECT_EQ(test::read_file(f.path), original);
            }
            EXPECT_FALSE(fs::exists(f.corrupt));
        }
        // Loading creates no folder of its own (the default root included).
        EXPECT_FALSE(fs::exists(f.dir / "Documents"));
    }
}

// An older .corrupt that is a plain file is replaced by the newer unparsable one, so just the
// latest is kept. A folder in that place is handled differently, as the table of corrupt names
// shows.
TEST(SettingsStoreLoad, CorruptFileReplacesAnOlderCorruptOne) {
    Files f;
    test::write_file(f.corrupt, "old");
    test::write_file(f.path, "{not json");
    SettingsStore::load(f.path, f.defaults);
    EXPECT_EQ(test::read_file(f.corrupt), "{not json");
}

// Loading takes an absolute root exactly as written, without resolving ".." or creating anything,
// so a drive that is not mounted keeps its setting. A root that can never become a folder, because
// part of its path is a file, gives way to the default.
TEST(SettingsStoreLoad, RootRules) {
    struct Case {
        const char* name;
        std::string root;  // relative to the temp folder, made absolute
        std::function<void(const fs::path& dir)> prepare;
        bool taken;
        bool exists_after;
    };
    const Case cases[] = {
        {"existing folder kept as written", "lib/../lib", [](const fs::path& d) { fs::create_directory(d / "lib"); },
         true, true},
        {"absent folder kept and not created", "unmounted/drive/Tolvarin", [](const fs::path&) {}, true, false},
        {"under a file refused", "file/Tolvarin", [](const fs::path& d) { test::write_file(d / "file", "x"); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        c.prepare(f.dir.path());
        fs::path root = f.dir / c.root;
        test::write_file(f.path, json::dump_compact(json::Json{{"root", root.native()}}));
        SettingsStore store = SettingsStore::load(f.path, f.defaults);
        EXPECT_EQ(store.settings().root, c.taken ? root : f.defaults.root);
        EXPECT_EQ(fs::exists(root), c.exists_after);
    }
}

TEST(SettingsStoreLoad, UnreadableFileIsLeftInPlaceAndKeptAsideByTheFirstSave) {
    Files f;
    // A named pipe stands for any file that cannot be read; it must not stall
    // the load either.
    ASSERT_EQ(::mkfifo(f.path.c_str(), 0600), 0);
    SettingsStore store = SettingsStore::load(f.path, f.defaults);
    EXPECT_EQ(store.settings(), f.defaults);
    EXPECT_FALSE(store.saved());
    EXPECT_FALSE(fs::exists(f.corrupt));

    // The pipe is moved by this first save, not by the load. Finding a pipe under the .corrupt
    // name shows that the node itself was renamed, since a copy would have had to read it.
    ASSERT_TRUE(store.update([](Settings& s) { s.language = "de"; }));
    EXPECT_TRUE(store.saved());
    EXPECT_TRUE(fs::is_fifo(f.corrupt));
    EXPECT_TRUE(fs::is_regular_file(f.path));
    EXPECT_NE(test::read_file(f.path).find(R"("language": "de")"), std::string::npos);

    // Only the file never seen is kept aside; later saves replace their own.
    ASSERT_TRUE(store.update([](Settings& s) { s.language = "fr"; }));
    EXPECT_TRUE(fs::is_fifo(f.corrupt));
}

// Nothing already set aside may be lost when a rename cannot or should not replace it. The name
// tried after .corrupt is .corrupt.2, then .corrupt.3, so with the first two taken the folder ends
// up at .corrupt.3.
TEST(SettingsStore, FileSetAsideTakesTheNextFreeCorruptName) {
    struct Case {
        const char* name;
        bool settings_is_folder;  // else a file that does not parse
        std::function<void(const Files&)> in_the_way;
        const char* taken;  // where the unread settings.json ends up
    };
    const Case cases[] = {
        {"folder, a .corrupt file there", true, [](const Files& f) { test::write_file(f.corrupt, "old"); },
         "settings.json.corrupt.2"},
        {"folder, a .corrupt folder with things in it", true,
         [](const Files& f) { fs::create_directories(f.corrupt / "x"); }, "settings.json.corrupt.2"},
        {"folder, .corrupt and .corrupt.2 files there", true,
         [](const Files& f) {
             test::write_file(f.corrupt, "old");
             test::write_file(f.config / "settings.json.corrupt.2", "older");
         },
         "settings.json.corrupt.3"},
        {"unparsable file, a .corrupt folder there", false,
         [](const Files& f) { fs::create_directories(f.corrupt / "x"); }, "settings.json.corrupt.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        c.in_the_way(f);
        // The entry inside makes the folder non-empty, so it cannot simply be replaced by renaming
        // a file over it, and it later proves that the folder was moved with its contents.
        if (c.settings_is_folder) fs::create_directories(f.path / "inside");
        else test::write_file(f.path, "{not json");

        SettingsStore store = SettingsStore::load(f.path, f.defaults);
        // Every save works, not only the first.
        for (const char* language : {"de", "fr"}) {
            ASSERT_TRUE(store.update([&](Settings& s) { s.language = language; }));
            EXPECT_EQ(store.settings().language, language);
        }
        EXPECT_NE(test::read_file(f.path).find(R"("language": "fr")"), std::string::npos);
        // Looked at after both saves, so the second save must not have disturbed what was set
        // aside.
        const fs::path taken = f.config / c.taken;
        if (c.settings_is_folder) EXPECT_TRUE(fs::is_directory(taken / "inside"));
        else EXPECT_EQ(test::read_file(taken), "{not json");
    }
}

TEST(SettingsStoreUpdate, WritesWholeFileResolvesRootAndSetsSaved) {
    Files f;
    fs::create_directory(f.dir / "real");
    // The link gives the new root two spellings, which lets the test see that the store keeps the
    // resolved one.
    fs::create_directory_symlink(f.dir / "real", f.dir / "link");
    SettingsStore store = SettingsStore::load(f.path, f.defaults);
    ASSERT_FALSE(store.saved());
    ASSERT_FALSE(fs::exists(f.path));

    ASSERT_TRUE(store.update([&](Settings& s) {
        // Library does not exist yet. The update must create it behind the link and store the path
        // through real, unlike loading, which keeps a root as written.
        s.root = f.dir / "link" / "Library";
        // Folder and switch are set together because loading does not honour watchOn without
        // watchDir, which could spoil the round trip below.
        s.watch_dir = "/srv/in";
        s.watch_on = true;
    }));
    EXPECT_TRUE(store.saved());
    EXPECT_EQ(store.settings().root, f.dir / "real" / "Library");
    EXPECT_TRUE(fs::is_directory(f.dir / "real" / "Library"));
    EXPECT_EQ(test::read_file(f.path), *settings::encode_file(store.settings()));
    EXPECT_FALSE(fs::exists(f.tmp));

    // What was written loads back unchanged.
    EXPECT_EQ(SettingsStore::load(f.path, f.defaults).settings(), store.settings());
}

// The default root is created by saving an unrelated field, while any other absent root is left
// alone unless it is being changed. Both missing levels above settings.json are created as well.
TEST(SettingsStoreUpdate, RecreatesDefaultRootAndCreatesConfigFolder) {
    test::TempDir dir;
    fs::path path = dir / "a" / "b" / "settings.json";
    SettingsStore store = SettingsStore::load(path, settings::default_settings(dir / "Documents"));
    ASSERT_TRUE(store.update([](Settings& s) { s.onboarded = true; }));
    EXPECT_TRUE(fs::is_directory(dir / "Documents" / "Tolvarin"));
    EXPECT_TRUE(fs::is_regular_file(path));
}

// Each row breaks a different stage: checking the values, creating the root, encoding, and the
// final rename. Whatever the stage, the error is returned and settings, saved flag and file stay
// as they were.
TEST(SettingsStoreUpdate, FailureChangesNothing) {
    struct Case {
        const char* name;
        Change change;
        std::function<void(const Files&)> sabotage;
        AppError expected;
    };
    // A change sees just the settings, so the second row finds the temporary folder by going up
    // from the default root: from Documents/Tolvarin two levels lead to the folder that holds
    // "file", and "file/lib" cannot be created below a plain file.
    const Case cases[] = {
        {"relative root", [](Settings& s) { s.root = "lib"; }, [](const Files&) {},
         AppError(AppError::Kind::InvalidRoot, "Root must be an absolute path")},
        {"root under a file",
         [](Settings& s) { s.root = s.root.parent_path().parent_path() / "file" / "lib"; },
         [](const Files& f) { test::write_file(f.dir / "file", "x"); }, AppError::io(IoKind::NotADirectory)},
        {"bad last project", [](Settings& s) { s.last_project = "a/b"; }, [](const Files&) {},
         AppError(AppError::Kind::InvalidProjectName, "Project name must not contain '/'")},
        {"path not encodable", [](Settings& s) { s.export_dir = "/srv/\xff"; }, [](const Files&) {},
         AppError(AppError::Kind::Settings, "Could not encode settings")},
        {"rename refused",
         [](Settings& s) { s.language = "de"; },
         [](const Files& f) {
             // The file was swapped for a folder that is not empty: the
             // final rename fails after the temporary file was written.
             fs::remove(f.path);
             fs::create_directories(f.path / "inside");
         },
         AppError(AppError::Kind::Settings, "Could not save settings (IsADirectory)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        // This fixture parses and sets no root, so the store starts with saved true and the
        // default root, which the row with a root under a file relies on.
        test::write_file(f.path, test::read_file(kFixtures / "unknown_transcription.json"));
        SettingsStore store = SettingsStore::load(f.path, f.defaults);
        ASSERT_TRUE(store.saved());
        Settings before = store.settings();
        // Runs after the load, so the store has already read a good settings.json and has no
        // reason to set aside the folder that replaces it.
        c.sabotage(f);
        // Taken after the sabotage. In the row where the path is now a folder there is no content
        // to compare, and the check below is skipped.
        std::string file_before = fs::is_regular_file(f.path) ? test::read_file(f.path) : "";

        auto result = store.update(c.change);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(store.settings(), before);
        EXPECT_TRUE(store.saved());
        if (fs::is_regular_file(f.path)) {
            EXPECT_EQ(test::read_file(f.path), file_before);
        }
        // The temporary file must go even when the rename fails, or a half-finished save would
        // remain beside the settings.
        EXPECT_FALSE(fs::exists(f.tmp));
    }
}

TEST(SettingsStoreUpdate, FailedWriteKeepsSavedFalse) {
    Files f;
    SettingsStore store = SettingsStore::load(f.path, f.defaults);
    // The folder appears after the load found nothing, so the save fails. A folder that is there
    // at load time is moved aside and saving works.
    fs::create_directories(f.path / "inside");
    EXPECT_FALSE(store.update([](Settings& s) { s.language = "de"; }));
    EXPECT_FALSE(store.saved());
    EXPECT_EQ(store.settings(), f.defaults);
    EXPECT_FALSE(fs::exists(f.tmp));
}

// A store built from settings alone has no path to write to, yet an update still succeeds and sets
// the saved flag. Documents is found on disk afterwards because the update prepares the root
// folder even without a settings file.
TEST(SettingsStoreUpdate, MemoryOnlyStoreWritesNothingButCountsAsSaved) {
    test::TempDir dir;
    SettingsStore store(settings::default_settings(dir / "Documents"));
    EXPECT_FALSE(store.saved());
    ASSERT_TRUE(store.update([](Settings& s) { s.language = "ja"; }));
    EXPECT_TRUE(store.saved());
    EXPECT_EQ(store.settings().language, "ja");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "Documents");
}

// A temporary file left by an interrupted write must not block the next one or leak its content
// into the result.
TEST(SettingsWriteAtomic, RemovesLeftoverTemporaryFile) {
    Files f;
    test::write_file(f.tmp, "half a write");
    ASSERT_TRUE(settings::write_atomic(f.path, f.defaults));
    EXPECT_FALSE(fs::exists(f.tmp));
    EXPECT_EQ(test::read_file(f.path), *settings::encode_file(f.defaults));
}

TEST(SettingsWriteAtomic, ParentThatIsAFileIsAnIoError) {
    test::TempDir dir;
    test::write_file(dir / "config", "x");
    auto result = settings::write_atomic(dir / "config" / "settings.json", Settings{});
    ASSERT_FALSE(result.has_value());
    // Creating a folder exactly where a file stands reports that the name exists, while creating
    // one below a file, as in the failure table, reports NotADirectory.
    EXPECT_EQ(result.error().display(), "io_error: AlreadyExists");
}

// Creating the folders of an absent drive would leave a look-alike library on the local disk, so
// saving another setting must succeed without touching the root.
TEST(SettingsStoreUpdate, RootOfAnAbsentDriveIsNotCreatedBySavingOtherSettings) {
    struct Case {
        const char* name;
        bool through_link;  // the root is a link into the drive, dangling while it is away
    };
    for (const Case& c : {Case{"absent path", false}, Case{"dangling link", true}}) {
        SCOPED_TRACE(c.name);
        Files f;
        fs::path away = f.dir / "media" / "Drive" / "Tolvarin";
        fs::path root = away;
        if (c.through_link) {
            root = f.dir / "Library";
            // The target does not exist, so the link dangles. It must be kept as the link's own
            // path, because resolving it would replace what the user chose.
            fs::create_directory_symlink(away, root);
        }
        test::write_file(f.path, json::dump_compact(json::Json{{"root", root.native()}}));
        SettingsStore store = SettingsStore::load(f.path, f.defaults);
        ASSERT_EQ(store.settings().root, root);

        // Every later change saves, not only the first.
        for (const char* language : {"de", "fr"}) {
            ASSERT_TRUE(store.update([&](Settings& s) { s.language = language; }));
        }
        EXPECT_EQ(store.settings().root, root);
        // The topmost folder is checked, so creating even part of the path would show.
        EXPECT_FALSE(fs::exists(f.dir / "media"));
        EXPECT_EQ(SettingsStore::load(f.path, f.defaults).settings().root, root);
    }
}

TEST(SettingsStoreUpdate, ChoosingTheRootOfAnAbsentDriveAgainCreatesIt) {
    Files f;
    fs::path away = f.dir / "media" / "Drive" / "Tolvarin";
    test::write_file(f.path, json::dump_compact(json::Json{{"root", away.native()}}));
    SettingsStore store = SettingsStore::load(f.path, f.defaults);
    // Moving to another root first makes the next update a real change back to the absent path.
    // Saving with the root unchanged would leave it uncreated; choosing it explicitly creates
    // every missing level.
    ASSERT_TRUE(store.update([&](Settings& s) { s.root = f.dir / "other"; }));
    ASSERT_TRUE(store.update([&](Settings& s) { s.root = away; }));
    EXPECT_TRUE(fs::is_directory(away));
}

}  // namespace
}  // namespace tolvarin
