/*
 * Checks how the core creates, renames, trashes, archives and reveals projects, and which folders
 * it accepts as the library root. The tests set up a fixture, run an operation and compare its
 * answer or error with the folders on disk, the saved settings and the number of reports sent.
 * States that are hard to reach from outside, such as a queued job or a start under way, are
 * planted through AppCoreAccess. The trash and the opener are fakes handed to the operations, so a
 * test can read what they were asked to do.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "core/storage/archive.h"
#include "fakes/app_core_access.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_trash.h"
#include "core/storage/library_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using Names = std::vector<std::string>;
using test::AppCoreAccess;
using test::CoreFixture;

using test::reports;

// Writes the setting directly, with no check that the project exists or is spelled as on disk, so
// a test can store "inbox" for the folder Inbox. A failed ASSERT ends only this helper, not the
// test that called it.
void set_last_project(CoreFixture& f, const std::string& name) {
    ASSERT_TRUE(AppCoreAccess::settings(*f.core)
                    .with_locked([&](SettingsStore& s) { return s.update([&](Settings& v) { v.last_project = name; }); })
                    .has_value());
}

// Marks a recording folder of the project as having a queued job.
fs::path queue_job_in(CoreFixture& f, const std::string& project) {
    const fs::path folder = f.root() / project / "20250101-0800";
    fs::create_directories(folder);
    // No job runs behind this entry, so nothing finishes it and the project stays busy for the
    // rest of the test. The set holds keys made by folder_key, not plain paths.
    AppCoreAccess::in_flight(*f.core).with_locked([&](InFlightSet& set) { set.insert(folder_key(folder)); });
    return folder;
}

// Projects get their creation times in order, so "newest first" is stable.
void make_projects(CoreFixture& f, const Names& names) {
    for (const std::string& name : names) ASSERT_TRUE(f.core->create_project(name).has_value()) << name;
}

TEST(ProjectOperations, ActivityFollowsTheRecordingAndTheJobsInAnyLetterCase) {
    CoreFixture f;
    f.make();
    make_projects(f, {"Inbox", "Clients", "Team"});
    ASSERT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
    queue_job_in(f, "Team");
    // Clients now has both a running recording and a queued job, and is expected to answer
    // Recording: the recording takes precedence. Team has only the job and answers Processing.
    queue_job_in(f, "Clients");

    struct Case {
        const char* name;
        ProjectActivity expected;
    };
    for (const Case& c : std::vector<Case>{{"Clients", ProjectActivity::Recording},
                                           {"cLIENTS", ProjectActivity::Recording},
                                           {"Team", ProjectActivity::Processing},
                                           {"TEAM", ProjectActivity::Processing},
                                           {"Inbox", ProjectActivity::Idle}}) {
        SCOPED_TRACE(c.name);
        auto activity = f.core->project_activity(c.name);
        ASSERT_TRUE(activity.has_value());
        EXPECT_EQ(*activity, c.expected);
    }
    auto missing = f.core->project_activity("Nowhere");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), Kind::ProjectNotFound);
    // The recording started above is dropped before the fixture goes away.
    ASSERT_TRUE(f.core->discard().has_value());
}

// Three operations in two busy states make six runs, each with a core of its own so that no state
// carries over. A refusal must leave the folder, the archive marker and the trash untouched, yet
// still send one report.
TEST(ProjectOperations, BusyProjectsAreNotRenamedTrashedOrArchivedButStillReport) {
    struct Case {
        const char* name;
        // Only the trash operation uses the Trasher; the others take it so that all fit one
        // signature.
        std::function<Result<Names>(AppCore&, Trasher&)> op;
    };
    const std::vector<Case> cases = {
        {"rename", [](AppCore& c, Trasher&) { return c.rename_project("clients", "Customers"); }},
        {"trash", [](AppCore& c, Trasher& t) { return c.trash_project_with("clients", t); }},
        {"archive", [](AppCore& c, Trasher&) { return c.set_project_archived("clients", true); }},
    };
    for (bool recording : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (recording ? " while recording" : " while processing"));
            CoreFixture f;
            f.make();
            make_projects(f, {"Inbox", "Clients"});
            if (recording) {
                ASSERT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
            } else {
                queue_job_in(f, "Clients");
            }
            test::FakeTrash trash;
            // Counted after the setup, because creating the projects sends reports of its own.
            const std::size_t before = reports(f);
            auto result = c.op(*f.core, trash);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), Kind::ProjectBusy);
            // The request said "clients", but the message names the project as it is spelled on
            // disk.
            EXPECT_EQ(result.error().message(), "“Clients” is recording or being processed; try again when it's done");
            EXPECT_EQ(reports(f), before + 1);
            EXPECT_TRUE(trash.trashed().empty());
            EXPECT_TRUE(fs::is_directory(f.root() / "Clients"));
            EXPECT_FALSE(archive::is_archived(f.root() / "Clients"));
            if (recording) ASSERT_TRUE(f.core->discard().has_value());
        }
    }
}

TEST(ProjectOperations, UnarchivingIsAllowedWhileBusy) {
    CoreFixture f;
    f.make();
    make_projects(f, {"Inbox", "Clients"});
    ASSERT_TRUE(f.core->set_project_archived("Clients", true).has_value());
    // The job is queued only after the project is archived; the other way round, archiving would
    // be refused as busy.
    queue_job_in(f, "Clients");
    auto result = f.core->set_project_archived("clients", false);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // The answer lists the projects that are still archived, and the only one has just been
    // brought back.
    EXPECT_TRUE(result->empty());
    EXPECT_FALSE(archive::is_archived(f.root() / "Clients"));
}

// The setting takes the new name after a rename and moves to a remaining project when the last one
// is trashed or archived. It stays as it is when another project is touched, when the last one is
// unarchived, or when no project is left to move to.
TEST(ProjectOperations, LastProjectFollowsRenameTrashAndArchive) {
    struct Case {
        const char* name;
        Names projects;  // created in this order, so the last is the newest
        // Stored exactly as written here: "inbox" must still be recognized as the project Inbox
        // when that one is trashed.
        std::string last;
        std::function<Result<Names>(AppCore&, Trasher&)> op;
        std::string expected_last;
    };
    const std::vector<Case> cases = {
        {"rename the last project", {"Inbox", "Clients"}, "Clients",
         [](AppCore& c, Trasher&) { return c.rename_project("CLIENTS", "Customers"); }, "Customers"},
        {"rename another project", {"Inbox", "Clients", "Team"}, "Team",
         [](AppCore& c, Trasher&) { return c.rename_project("Clients", "Customers"); }, "Team"},
        // Created in the same clock tick, projects list by name: the names
        // are chosen so that both orders agree.
        {"trash the last Inbox: newest remaining", {"Inbox", "Zulu", "Alpha"}, "inbox",
         [](AppCore& c, Trasher& t) { return c.trash_project_with("Inbox", t); }, "Alpha"},
        {"trash the only Inbox", {"Inbox"}, "Inbox",
         [](AppCore& c, Trasher& t) { return c.trash_project_with("Inbox", t); }, "Inbox"},
        {"trash another last project", {"Inbox", "Clients"}, "Clients",
         [](AppCore& c, Trasher& t) { return c.trash_project_with("clients", t); }, "Inbox"},
        {"trash a project that is not the last", {"Inbox", "Clients", "Team"}, "Team",
         [](AppCore& c, Trasher& t) { return c.trash_project_with("Clients", t); }, "Team"},
        {"archive the last project", {"Inbox", "Clients"}, "Clients",
         [](AppCore& c, Trasher&) { return c.set_project_archived("Clients", true); }, "Inbox"},
        {"unarchive the last project", {"Inbox", "Clients"}, "Clients",
         [](AppCore& c, Trasher&) { return c.set_project_archived("Clients", false); }, "Clients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        make_projects(f, c.projects);
        set_last_project(f, c.last);
        // The fake gets a folder to move things to, so a trashed project leaves the library and
        // the new last project is chosen among those that remain.
        test::FakeTrash trash(f.dir / "bin");
        fs::create_directories(f.dir / "bin");
        const std::size_t before = reports(f);
        auto result = c.op(*f.core, trash);
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(f.core->settings().last_project, c.expected_last);
        // One report is sent in each case, also where the last project does not change.
        EXPECT_EQ(reports(f), before + 1);
    }
}

TEST(ProjectOperations, RenameAndTrashAnswerTheProjectsAfterwards) {
    CoreFixture f;
    f.make();
    make_projects(f, {"Inbox", "Clients"});
    auto renamed = f.core->rename_project("clients", "Customers");
    ASSERT_TRUE(renamed.has_value());
    // The newest project comes first: Customers was created, as Clients, after Inbox. Should both
    // have the same creation time, sorting by name gives the same order.
    EXPECT_EQ(*renamed, (Names{"Customers", "Inbox"}));

    // INBOX differs from the existing Inbox only in letter case, which is enough to count as
    // taken.
    auto taken = f.core->rename_project("Customers", "INBOX");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().kind(), Kind::ProjectExists);

    auto bad = f.core->rename_project("Customers", "a/b");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), Kind::InvalidProjectName);

    test::FakeTrash trash(f.dir / "bin");
    fs::create_directories(f.dir / "bin");
    // Both refused renames left the project under the name Customers, so it is still found here,
    // in another letter case.
    auto trashed = f.core->trash_project_with("customers", trash);
    ASSERT_TRUE(trashed.has_value());
    EXPECT_EQ(*trashed, (Names{"Inbox"}));
    // The trash is handed the folder's path as it is on disk, not the spelling of the request.
    EXPECT_EQ(trash.trashed(), (std::vector<fs::path>{f.root() / "Customers"}));

    // A Trash that fails leaves the project and the last project alone.
    set_last_project(f, "Inbox");
    trash.fail_next(AppError::io("Could not move it to the Trash: denied"));
    auto failed = f.core->trash_project_with("Inbox", trash);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(fs::is_directory(f.root() / "Inbox"));
    EXPECT_EQ(f.core->settings().last_project, "Inbox");
}

TEST(ProjectOperations, InboxCannotBeArchivedInAnyLetterCase) {
    CoreFixture f;
    f.make();
    make_projects(f, {"Inbox", "Team", "Clients"});
    for (const char* name : {"Inbox", "inbox", "INBOX"}) {
        SCOPED_TRACE(name);
        const std::size_t before = reports(f);
        auto result = f.core->set_project_archived(name, true);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), Kind::InvalidProjectName);
        EXPECT_EQ(result.error().message(), "Inbox can't be archived");
        // Unlike the refusal of a busy project, this one sends no report.
        EXPECT_EQ(reports(f), before);
    }
    // Only archiving is refused for Inbox. Unarchiving it succeeds although it was not archived.
    EXPECT_TRUE(f.core->set_project_archived("inbox", false).has_value());

    // The archived projects come in listing order, newest first (names
    // chosen so that a tie of creation times gives the same order).
    ASSERT_TRUE(f.core->set_project_archived("Team", true).has_value());
    auto archived = f.core->set_project_archived("Clients", true);
    ASSERT_TRUE(archived.has_value());
    EXPECT_EQ(*archived, (Names{"Clients", "Team"}));
    // Asking for the list separately must give the same names in the same order as the operation
    // answered.
    EXPECT_EQ(f.core->archived_projects(), archived);
}

TEST(ProjectOperations, CreatedProjectsGetTemplatesAndAReport) {
    CoreFixture f;
    f.make();
    auto created = f.core->create_project("Clients");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, (Names{"Clients"}));
    // A new project gets template files of its own in .templates, beside those of the library
    // root.
    EXPECT_EQ(CoreFixture::entries(f.root() / "Clients" / ".templates"),
              (Names{"brainstorm.md", "meeting.md", "prompt.md"}));
    EXPECT_EQ(reports(f), 1u);
    auto again = f.core->create_project("clients");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), Kind::ProjectExists);
}

// Four operations that could create folders under the root are tried while the drive is gone.
// Three must answer InvalidRoot; the result of prepare_templates is not looked at, so only the
// missing folder at the end speaks for it.
TEST(ProjectOperations, ARootOnADriveThatIsAwayIsNeverMadeOnTheLocalDisk) {
    CoreFixture f;
    f.make();
    const fs::path drive = f.dir / "Drive";
    ASSERT_TRUE(f.core->set_root((drive / "Tolvarin").string()).has_value());
    fs::remove_all(drive);  // unmounted

    test::FakeOpener opener;
    auto revealed = f.core->reveal_templates_with(std::nullopt, opener);
    ASSERT_FALSE(revealed.has_value());
    EXPECT_EQ(revealed.error().kind(), Kind::InvalidRoot);
    // The opener must not be asked to show a folder that is not there.
    EXPECT_TRUE(opener.calls().paths.empty());
    auto created = f.core->create_project("Clients");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), Kind::InvalidRoot);
    auto started = f.core->start_with("Clients", RecordingType::Meeting);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind(), Kind::InvalidRoot);
    f.core->prepare_templates();
    EXPECT_FALSE(fs::exists(drive));

    fs::create_directories(drive / "Tolvarin");  // back again
    // The same root works again as soon as its folder is back, with no new call to set_root.
    ASSERT_TRUE(f.core->create_project("Clients").has_value());
    ASSERT_TRUE(f.core->reveal_templates_with(std::nullopt, opener).has_value());
}

TEST(ProjectOperations, RenameFollowsInTheWatchedFolder) {
    CoreFixture f;
    f.make();
    make_projects(f, {"Inbox", "Clients"});
    const fs::path watched = f.dir / "Import";
    ASSERT_TRUE(f.core->set_watch(watched.string(), true, RecordingType::Meeting).has_value());
    ASSERT_TRUE(fs::is_directory(watched / "Clients"));
    ASSERT_TRUE(f.core->rename_project("Clients", "Customers").has_value());
    // Exactly two entries: the subfolder Clients was renamed, not left behind beside a new
    // Customers.
    EXPECT_EQ(CoreFixture::entries(watched), (Names{"Customers", "Inbox"}));
}

TEST(ProjectOperations, RootChangeIsRefusedWhileRecordingAndReportsEitherWay) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->start().has_value());
    std::size_t before = reports(f);
    auto recording = f.core->set_root((f.dir / "Other").string());
    ASSERT_FALSE(recording.has_value());
    EXPECT_EQ(recording.error().kind(), Kind::AlreadyRecording);
    EXPECT_EQ(reports(f), before + 1);
    ASSERT_TRUE(f.core->discard().has_value());

    // Stands for the moment when a start is under way but no recording is running yet; a root
    // change then would move the library under the start.
    AppCoreAccess::starting(*f.core).store(true);
    auto starting = f.core->set_root((f.dir / "Other").string());
    ASSERT_FALSE(starting.has_value());
    EXPECT_EQ(starting.error().kind(), Kind::AlreadyRecording);
    // The refused change must leave the flag alone, since it belongs to the start and not to the
    // root change.
    EXPECT_TRUE(AppCoreAccess::starting(*f.core).load());
    // No real start is there to clear the flag, and with it set the changes below would be refused
    // as well.
    AppCoreAccess::starting(*f.core).store(false);

    before = reports(f);
    auto relative = f.core->set_root("relative/root");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().kind(), Kind::InvalidRoot);
    EXPECT_EQ(reports(f), before + 1);

    auto moved = f.core->set_root((f.dir / "Other").string());
    ASSERT_TRUE(moved.has_value()) << moved.error().display();
    // canonical needs an existing path, so this also shows that the change created the folder.
    EXPECT_EQ(moved->root, fs::canonical(f.dir / "Other"));
    EXPECT_EQ(CoreFixture::entries(f.dir / "Other" / ".templates"),
              (Names{"brainstorm.md", "meeting.md", "prompt.md"}));
}

TEST(ProjectOperations, RootIsNeverTheHomeFolderOrAFolderAboveIt) {
    CoreFixture f;
    f.make();
    const fs::path home = f.dir / "home" / "ann";
    fs::create_directories(home);
    // HOME points into the fixture until the end of the test, so the rule is tried on a made-up
    // home and not on that of the user running the tests.
    test::ScopedEnv home_env("HOME", home.string());
    const fs::path before_root = f.core->settings().root;
    // The home itself is refused, and so are two folders above it: its direct parent and the file
    // system root.
    for (const fs::path& root : {fs::path("/"), home, home.parent_path()}) {
        SCOPED_TRACE(root.string());
        const std::size_t before = reports(f);
        auto refused = f.core->set_root(root.string());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), Kind::InvalidRoot);
        EXPECT_EQ(refused.error().message(), storage::kRootHoldsHome);
        EXPECT_EQ(reports(f), before + 1);
        EXPECT_EQ(f.core->settings().root, before_root);
    }
    // The refusal has to come before templates are written into the new root.
    EXPECT_FALSE(fs::exists(home / ".templates"));

    // A folder below the home is accepted even though neither Documents nor Tolvarin exists yet.
    auto inside = f.core->set_root((home / "Documents" / "Tolvarin").string());
    ASSERT_TRUE(inside.has_value()) << inside.error().display();
    EXPECT_EQ(inside->root, fs::canonical(home / "Documents" / "Tolvarin"));
}

// Each drive, share or home inside would count as a project that Delete
// Project moves to the Trash.
TEST(ProjectOperations, RootIsNeverAFolderThatHoldsDrivesHomesOrTemporaryFiles) {
    CoreFixture f;
    f.make();
    const fs::path temp = f.dir / "temp";
    fs::create_directories(temp);
    // The temporary folder is taken from the environment, so it is tried here at a path that no
    // fixed list could contain.
    test::ScopedEnv temp_env("TMPDIR", temp.string());
    // A home of its own, so that /home is refused as everyone's, not as above
    // this user's home.
    test::ScopedEnv home_env("HOME", (f.dir / "home" / "ann").string());
    const fs::path before_root = f.core->settings().root;
    // /tmp itself is in the storage rules' table: here it holds this home.
    for (const fs::path& root : {fs::path("/mnt"), fs::path("/media"), fs::path("/home"), temp}) {
        SCOPED_TRACE(root.string());
        auto refused = f.core->set_root(root.string());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), Kind::InvalidRoot);
        // InvalidRoot is shared by several rules; the message tells that this one refused and not
        // the rule about the home folder.
        EXPECT_EQ(refused.error().message(), storage::kSharedParent);
        EXPECT_EQ(f.core->settings().root, before_root);
    }
    // Only the shared folder itself is refused; a folder of its own inside it is a valid root.
    auto inside = f.core->set_root((temp / "Tolvarin").string());
    ASSERT_TRUE(inside.has_value()) << inside.error().display();
    EXPECT_EQ(inside->root, fs::canonical(temp / "Tolvarin"));
}

TEST(ProjectOperations, RootIsNeverASystemFolder) {
    CoreFixture f;
    f.make();
    fs::create_directory_symlink("/usr", f.dir / "usr-link");
    const fs::path before_root = f.core->settings().root;
    // Three ways to reach a system folder: by its plain path, through ".." (the second path leads
    // to /proc/tolvarin), and through a link, where usr-link/share is really /usr/share. Comparing
    // the text of the path alone would miss the last two.
    for (const fs::path& root : {fs::path("/etc/tolvarin-test-root"), fs::path("/usr/../proc/tolvarin"), f.dir / "usr-link" / "share"}) {
        SCOPED_TRACE(root.string());
        const std::size_t before = reports(f);
        auto refused = f.core->set_root(root.string());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), Kind::InvalidRoot);
        EXPECT_EQ(refused.error().message(), storage::kSystemFolder);
        EXPECT_EQ(reports(f), before + 1);
        EXPECT_EQ(f.core->settings().root, before_root);
    }
    // Checked on disk too, because a test run with enough rights could have created the folder
    // before the refusal.
    EXPECT_FALSE(fs::exists("/etc/tolvarin-test-root"));
}

TEST(ProjectOperations, NamesTakeTheirComposedFormOnCreateAndRename) {
    CoreFixture f;
    f.make();
    // The second name is written as a plain e followed by a combining accent. The folder must
    // carry the single composed letter, so that both spellings mean one project.
    make_projects(f, {"Inbox", "Cafe\xCC\x81"});
    EXPECT_EQ(CoreFixture::entries(f.root()), (Names{"Caf\xC3\xA9", "Inbox"}));
    // The composed name in capitals must clash as well, so ignoring letter case has to cover the
    // accented letter too.
    auto again = f.core->create_project("CAF\xC3\x89");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), Kind::ProjectExists);

    // The setting holds the decomposed spelling while the folder has the composed one; the rename
    // must still see them as the same project and store the new name composed.
    set_last_project(f, "Cafe\xCC\x81");
    ASSERT_TRUE(f.core->rename_project("Cafe\xCC\x81", "Bar Cafe\xCC\x81").has_value());
    EXPECT_EQ(CoreFixture::entries(f.root()), (Names{"Bar Caf\xC3\xA9", "Inbox"}));
    EXPECT_EQ(f.core->settings().last_project, "Bar Caf\xC3\xA9");
}

TEST(ProjectOperations, TemplatesAreSeededBeforeTheyAreOpened) {
    CoreFixture f;
    // Neither the library folder nor its parent was made by the test, so the reveal must end with
    // a root that exists and holds its templates.
    f.make(f.dir / "Missing" / "Library");
    test::FakeOpener opener;
    ASSERT_TRUE(f.core->reveal_templates_with(std::nullopt, opener).has_value());
    const fs::path root = f.core->settings().root;
    // Without a project name, the templates of the library root are opened.
    EXPECT_EQ(opener.calls().paths, (std::vector<fs::path>{root / ".templates"}));
    EXPECT_EQ(CoreFixture::entries(root / ".templates"), (Names{"brainstorm.md", "meeting.md", "prompt.md"}));

    // Made directly on disk and not through create_project, so this project has no templates until
    // the reveal adds them.
    ASSERT_TRUE(fs::create_directory(root / "Clients"));
    ASSERT_TRUE(f.core->reveal_templates_with(std::string("clients"), opener).has_value());
    // The path has the folder's own spelling although the request said "clients".
    EXPECT_EQ(opener.calls().paths.back(), root / "Clients" / ".templates");
    EXPECT_TRUE(fs::is_regular_file(root / "Clients" / ".templates" / "meeting.md"));

    auto missing = f.core->reveal_templates_with(std::string("Nowhere"), opener);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), Kind::ProjectNotFound);

    ASSERT_TRUE(f.core->reveal_project_with("CLIENTS", opener).has_value());
    EXPECT_EQ(opener.calls().paths.back(), root / "Clients");
}

}  // namespace
}  // namespace tolvarin
