/*
 * Checks the operations that change settings: which input is accepted, what is stored, and whether
 * the change is reported. A refused change has to leave the settings as they were, and whether it
 * is reported depends on the check that refuses it, so the tests count reports as well as errors.
 * The later tests cover the watch folder, which must lie apart from the library, the home folder
 * and system folders, and which gets subfolders for the unarchived projects while watching is on.
 * State that normal calls cannot reach is set through AppCoreAccess.
 */
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/archive.h"
#include "core/storage/library_root.h"
#include "app/core_fixture.h"
#include "fakes/app_core_access.h"
#include "support/scoped_env.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using test::AppCoreAccess;
using test::CoreFixture;

using test::reports;

// Runs each operation once on a fresh core. Error and report are separate expectations: a badly
// formed language is refused without a report, while a project name the store refuses is reported
// although nothing is saved.
TEST(SettingsOperations, EachOperationReportsOrNotAsItsChecksSay) {
    struct Case {
        const char* name;
        std::function<Result<Settings>(AppCore&)> op;
        std::optional<Kind> error;  // nothing: succeeds
        bool reported;
    };
    const std::vector<Case> cases = {
        {"screenshot prefs",
         [](AppCore& c) { return c.set_screenshot_prefs(ScreenshotPlacement::End, ScreenshotLinks::Path); },
         std::nullopt, true},
        {"language auto", [](AppCore& c) { return c.set_language("auto"); }, std::nullopt, true},
        {"language yue", [](AppCore& c) { return c.set_language("yue"); }, std::nullopt, true},
        {"language empty", [](AppCore& c) { return c.set_language(""); }, Kind::InvalidLanguage, false},
        {"language Auto", [](AppCore& c) { return c.set_language("Auto"); }, Kind::InvalidLanguage, false},
        {"language with blanks", [](AppCore& c) { return c.set_language(" en "); }, Kind::InvalidLanguage, false},
        {"share defaults", [](AppCore& c) { return c.set_share_defaults(ShareDefaults{.format = ShareFormat::Html}); }, std::nullopt, true},
        {"offer downloads", [](AppCore& c) { return c.set_offer_downloads(true); }, std::nullopt, true},
        {"export dir absolute", [](AppCore& c) { return c.set_export_dir("/nowhere/exports"); }, std::nullopt,
         true},
        {"export dir relative", [](AppCore& c) { return c.set_export_dir("exports"); }, Kind::Io, false},
        {"prefs", [](AppCore& c) { return c.update_prefs([](Settings& s) { s.onboarded = true; }); },
         std::nullopt, true},
        {"prefs refused by the store",
         [](AppCore& c) { return c.update_prefs([](Settings& s) { s.last_project = "a/b"; }); },
         Kind::InvalidProjectName, true},
        {"ollama address with a query",
         [](AppCore& c) {
             // Only the query part makes this address unacceptable; the other fields are valid, so
             // the error can come from nothing else.
             return c.set_pipeline_settings({.transcription = TranscriptionEngine::OpenAi,
                                             .transform_provider = TransformProvider::Claude,
                                             .ollama_base_url = "http://127.0.0.1:11434/?x=1",
                                             .ollama_model = "llama3.2"});
         },
         Kind::InvalidOllamaUrl, false},
        {"ollama model invalid",
         [](AppCore& c) {
             return c.set_pipeline_settings({.transcription = TranscriptionEngine::OpenAi,
                                             .transform_provider = TransformProvider::Claude,
                                             .ollama_base_url = "http://127.0.0.1:11434",
                                             .ollama_model = "bad model"});
         },
         Kind::InvalidOllamaModel, false},
        {"switch to whisper without its model",
         [](AppCore& c) {
             // The fixture offers the whisper engine by default but no model, hence the error
             // about the model and not the one about the engine.
             return c.set_pipeline_settings({.transcription = TranscriptionEngine::Whisper,
                                             .transform_provider = TransformProvider::Claude,
                                             .ollama_base_url = "http://127.0.0.1:11434",
                                             .ollama_model = "llama3.2"});
         },
         Kind::WhisperModelMissing, true},
        {"switch to the local writer without its engine",
         [](AppCore& c) {
             // With the local writer the engine itself is absent by default, so this stops one
             // step earlier than the whisper case.
             return c.set_pipeline_settings({.transcription = TranscriptionEngine::OpenAi,
                                             .transform_provider = TransformProvider::Local,
                                             .ollama_base_url = "http://127.0.0.1:11434",
                                             .ollama_model = "llama3.2"});
         },
         Kind::WriterUnavailable, true},
        {"set last", [](AppCore& c) { return c.set_last("Clients", RecordingType::Prompt); }, std::nullopt, true},
        {"set last with a bad name", [](AppCore& c) { return c.set_last("a/b", RecordingType::Prompt); },
         Kind::InvalidProjectName, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the report count at zero, which lets the end of the
        // loop compare it with exactly 0 or 1.
        CoreFixture f;
        f.make();
        // Kept for the failing cases, where the settings in memory must equal this copy
        // afterwards.
        const Settings before = f.core->settings();
        Result<Settings> result = c.op(*f.core);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), *c.error);
            EXPECT_EQ(f.core->settings(), before);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().display();
            // The returned settings must be the ones now in force, not just the requested values.
            EXPECT_EQ(*result, f.core->settings());
        }
        EXPECT_EQ(reports(f), c.reported ? 1u : 0u);
    }
}

TEST(SettingsOperations, ExportFolderMessageNamesTheRule) {
    CoreFixture f;
    f.make();
    auto result = f.core->set_export_dir("relative/folder");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "The export folder must be an absolute path");
}

// Follows the checks on local engines in order: engine present, then model present, and neither
// when the engine was already chosen.
TEST(SettingsOperations, LocalEnginesAreCheckedOnlyWhenSwitchingToThem) {
    // The address has blanks around it and a slash at the end, and the model name has blanks too.
    // The successful call below must store both without them.
    const PipelineSettingsInput whisper{.transcription = TranscriptionEngine::Whisper,
                                        .transform_provider = TransformProvider::Claude,
                                        .ollama_base_url = " http://127.0.0.1:11434/ ",
                                        .ollama_model = " qwen2.5:7b "};
    CoreFixture f;
    f.fake.whisper_available = false;
    f.make();
    auto unavailable = f.core->set_pipeline_settings(whisper);
    ASSERT_FALSE(unavailable.has_value());
    EXPECT_EQ(unavailable.error().kind(), Kind::WhisperUnavailable);

    // Once whisper is the engine, keeping it checks nothing, even with the
    // model gone and the engine missing.
    AppCoreAccess::settings(*f.core).with_locked([](SettingsStore& s) {
        // Writes the choice straight into the store, since the core would refuse the switch while
        // whisper is unavailable.
        return s.update([](Settings& v) { v.transcription = TranscriptionEngine::Whisper; });
    });
    // The same input that failed above now passes, because transcription no longer changes. The
    // engine is still missing at this point.
    auto kept = f.core->set_pipeline_settings(whisper);
    ASSERT_TRUE(kept.has_value()) << kept.error().display();
    EXPECT_EQ(kept->ollama_base_url, "http://127.0.0.1:11434");
    EXPECT_EQ(kept->ollama_model, "qwen2.5:7b");

    // A second core is needed: in the first one whisper is already chosen, so a switch to it would
    // no longer be checked.
    CoreFixture g;
    // Naming an engine gets past the WriterUnavailable error seen in the table test, so the
    // missing model becomes the next obstacle.
    g.fake.writer_engine = g.dir / "llama-server";
    g.make();
    PipelineSettingsInput local = whisper;
    local.transcription = TranscriptionEngine::OpenAi;
    local.transform_provider = TransformProvider::Local;
    auto missing = g.core->set_pipeline_settings(local);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), Kind::WriterModelMissing);
    // Both sets of models are made ready because the next call switches both the writer and the
    // transcription to local engines at once.
    test::make_models_ready(*g.fake.writer_models);
    test::make_models_ready(*g.fake.whisper_models);
    local.transcription = TranscriptionEngine::Whisper;
    auto ready = g.core->set_pipeline_settings(local);
    ASSERT_TRUE(ready.has_value()) << ready.error().display();
    EXPECT_EQ(ready->transform_provider, TransformProvider::Local);
    EXPECT_EQ(ready->transcription, TranscriptionEngine::Whisper);
}

// The last project and type must not change under a recording. Two states block the change, a
// running recording and a start still in progress, and both give the same error.
TEST(SettingsOperations, SetLastIsRefusedWhileARecordingRunsOrStarts) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->start().has_value());
    // Counted after the start, so that reports made by starting do not mix with the one expected
    // from the refusal.
    const std::size_t before = reports(f);
    auto running = f.core->set_last("Other", RecordingType::Prompt);
    ASSERT_FALSE(running.has_value());
    EXPECT_EQ(running.error().kind(), Kind::AlreadyRecording);
    EXPECT_EQ(reports(f), before + 1);
    ASSERT_TRUE(f.core->discard().has_value());

    // Another thread is inside a start: its flag stays set.
    AppCoreAccess::starting(*f.core).store(true);
    auto starting = f.core->set_last("Other", RecordingType::Prompt);
    ASSERT_FALSE(starting.has_value());
    EXPECT_EQ(starting.error().kind(), Kind::AlreadyRecording);
    // The flag belongs to the thread that is starting. A refused call must not clear it, or that
    // start would lose its protection halfway.
    EXPECT_TRUE(AppCoreAccess::starting(*f.core).load());
    // Neither refused call got as far as the store, so the project is still the one from before.
    EXPECT_EQ(f.core->settings().last_project, "Inbox");
    AppCoreAccess::starting(*f.core).store(false);

    auto saved = f.core->set_last("Other", RecordingType::Prompt);
    ASSERT_TRUE(saved.has_value());
    // The flag must also be clear after a successful call; if it stayed set, later calls would be
    // refused with AlreadyRecording as above.
    EXPECT_FALSE(AppCoreAccess::starting(*f.core).load());
    EXPECT_EQ(saved->last_project, "Other");
    EXPECT_EQ(saved->last_type, RecordingType::Prompt);
}

// A watch folder that touches the library in either direction, inside it or around it, would let
// the watcher pick up the library's own files.
TEST(SettingsOperations, WatchFolderMustLieApartFromTheLibrary) {
    CoreFixture f;
    f.make();
    fs::create_directories(f.dir / "elsewhere");
    // The link itself lies outside the root, so comparing the paths as text would not notice where
    // it leads.
    fs::create_symlink(f.root(), f.dir / "elsewhere" / "link-to-library");
    struct Case {
        const char* name;
        fs::path folder;
        const char* message;
    };
    // Appending an empty part gives the root a trailing slash without changing the folder meant.
    // The ".." case goes through a folder that does not exist, so resolving it must not depend on
    // each part being present. The relative path is refused by a different rule and has its own
    // message.
    const std::vector<Case> cases = {
        {"the root itself", f.root(), "Choose a folder outside the Tolvarin folder"},
        {"the root with a trailing slash", f.root() / "", "Choose a folder outside the Tolvarin folder"},
        {"a folder inside the root", f.root() / "Inbox" / "drop", "Choose a folder outside the Tolvarin folder"},
        {"a parent of the root", f.root().parent_path(), "Choose a folder outside the Tolvarin folder"},
        {"a link into the root", f.dir / "elsewhere" / "link-to-library" / "drop",
         "Choose a folder outside the Tolvarin folder"},
        {"dot-dot through a missing folder into the root", f.dir / "missing" / ".." / "Library" / "drop",
         "Choose a folder outside the Tolvarin folder"},
        {"a relative folder", "drop", "The import folder must be an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases, so reports are compared with the count just before
        // the call. A refused folder must add none.
        const std::size_t before = reports(f);
        auto result = f.core->set_watch(c.folder.string(), true, RecordingType::Meeting);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), Kind::Io);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(reports(f), before);
        EXPECT_FALSE(f.core->settings().watch_dir.has_value());
    }
    // The check has to come before the folder is created, or a refused path would still leave a
    // new folder in the library.
    EXPECT_FALSE(fs::exists(f.root() / "Inbox" / "drop"));
}

// The watcher imports and moves every audio file it finds in the watched
// folder and in its subfolders named like projects.
TEST(SettingsOperations, WatchFolderIsNeverHomeAFolderAboveItOrASystemFolder) {
    CoreFixture f;
    f.make();
    // With a project of this name, a "Music" folder below a watched home would count as that
    // project's import folder, and the user's own music would be moved.
    ASSERT_TRUE(f.core->create_project("Music").has_value());
    const fs::path home = f.dir / "home" / "ann";
    fs::create_directories(home / "Music");
    // Points home at a folder of the test, so the rules are tried on a known path. The variable is
    // changed before the calls that depend on it and lasts until the end of the test.
    test::ScopedEnv home_env("HOME", home.string());
    const fs::path temp = f.dir / "temp";
    fs::create_directories(temp);
    test::ScopedEnv temp_env("TMPDIR", temp.string());
    struct Case {
        const char* name;
        fs::path folder;
        std::string_view message;
    };
    // The expected message shows which rule applies. The top folder is refused for holding home,
    // not as a system folder, and the path through /usr has to be resolved before it is recognised
    // as /etc.
    const std::vector<Case> cases = {
        {"the home folder", home, storage::kRootHoldsHome},
        {"the temporary folder", temp, storage::kSharedParent},
        {"/mnt, which holds every drive", "/mnt", storage::kSharedParent},
        {"a folder in /lib64", "/lib64/tolvarin-import", storage::kSystemFolder},
        {"the folder above home", home.parent_path(), storage::kRootHoldsHome},
        {"the top folder", "/", storage::kRootHoldsHome},
        {"a folder in /etc", "/etc/tolvarin-import", storage::kSystemFolder},
        {"/etc reached by way of /usr", "/usr/../etc/tolvarin-import", storage::kSystemFolder},
        {"/run", "/run/tolvarin-import", storage::kSystemFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = reports(f);
        auto result = f.core->set_watch(c.folder.string(), true, RecordingType::Meeting);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), Kind::Io);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(reports(f), before);
        EXPECT_FALSE(f.core->settings().watch_dir.has_value());
    }
    // As with the library, refusing must come before creating anything on disk.
    EXPECT_FALSE(fs::exists("/etc/tolvarin-import"));
    EXPECT_FALSE(fs::exists(home / "Music" / "Music"));

    // The rule covers home and what lies above it, not folders below. A subfolder of home is
    // accepted, created, and given the one project's subfolder.
    auto inside = f.core->set_watch((home / "Import").string(), true, RecordingType::Meeting);
    ASSERT_TRUE(inside.has_value()) << inside.error().display();
    EXPECT_EQ(CoreFixture::entries(home / "Import"), (std::vector<std::string>{"Music"}));
}

// Covers what a successful call does: it creates the folder and its parents, stores the path as
// typed, and adds a subfolder for each project that is not archived.
TEST(SettingsOperations, WatchFolderIsCreatedKeptAsWrittenAndMirrorsTheUnarchivedProjects) {
    CoreFixture f;
    f.make();
    for (const char* name : {"Inbox", "Clients", "Old"}) ASSERT_TRUE(f.core->create_project(name).has_value());
    ASSERT_TRUE(f.core->set_project_archived("Old", true).has_value());
    // Written with a ".." the resolution removes; kept as written.
    const std::string written = (f.dir / "cloud" / ".." / "cloud" / "Import").string();
    // Creating and archiving projects comes first, so the single report expected below belongs to
    // set_watch.
    const std::size_t before = reports(f);
    auto result = f.core->set_watch(written, true, RecordingType::Brainstorm);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // The setting keeps the "..", while the check on "cloud/Import" below shows that the folder
    // was made at the place the path resolves to.
    EXPECT_EQ(result->watch_dir, fs::path(written));
    EXPECT_TRUE(result->watch_on);
    EXPECT_EQ(result->watch_kind, RecordingType::Brainstorm);
    EXPECT_EQ(reports(f), before + 1);
    // "Old" is missing because it was archived before the call.
    EXPECT_EQ(CoreFixture::entries(f.dir / "cloud" / "Import"), (std::vector<std::string>{"Clients", "Inbox"}));
}

// Watching needs both a folder and the switch. Without either, no project subfolders may appear.
TEST(SettingsOperations, WatchingOffCreatesNoSubfolders) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->create_project("Clients").has_value());

    // Asking for on without a folder is no error; the setting is simply stored as off.
    auto no_folder = f.core->set_watch(std::nullopt, true, RecordingType::Meeting);
    ASSERT_TRUE(no_folder.has_value());
    EXPECT_FALSE(no_folder->watch_dir.has_value());
    EXPECT_FALSE(no_folder->watch_on);

    const fs::path folder = f.dir / "Import";
    // The folder itself is still created and remembered when watching is off, only its project
    // subfolders are held back.
    auto off = f.core->set_watch(folder.string(), false, RecordingType::Meeting);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->watch_dir, folder);
    EXPECT_FALSE(off->watch_on);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(CoreFixture::entries(folder).empty());

    // Creating a project syncs too, and still nothing appears while off.
    ASSERT_TRUE(f.core->create_project("Later").has_value());
    // Asks for the sync directly as well, so the empty folder does not depend on create_project
    // having run it.
    f.core->sync_watch_folders();
    EXPECT_TRUE(CoreFixture::entries(folder).empty());
}

}  // namespace
}  // namespace tolvarin
