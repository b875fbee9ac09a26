/*
 * Checks sorting, listing, matching, resolving, creating and renaming of project folders, mostly
 * against a real file system. Each test that touches the disk builds its own temporary root, fills
 * it directly through std::filesystem so that it can also hold entries the project functions would
 * refuse, makes the call, and then looks at the Result, the disk or both. Several tests keep names
 * that differ only in letter case or composition side by side, so they need a file system that
 * treats such names as different entries.
 */
#include "core/storage/projects.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Drops the times but keeps the order, so a sorted list can be compared by names alone.
std::vector<std::string> names_of(const std::vector<ProjectFolder>& folders) {
    std::vector<std::string> names;
    for (const ProjectFolder& f : folders) names.push_back(f.name);
    return names;
}

TEST(SortProjects, NewestFirstThenLowerCasedNameThenGivenOrder) {
    struct Case {
        const char* name;
        std::vector<ProjectFolder> input;
        std::vector<std::string> expected;
    };
    const nanoseconds t1 = seconds(100);
    const nanoseconds t2 = seconds(200);
    // One nanosecond after t2. If times were compared in whole seconds, B and C would tie and the
    // name would put B first.
    const nanoseconds t3 = seconds(200) + nanoseconds(1);
    // Raw bytes would put "C" (0x43) before "a" (0x61), and the capital A umlaut before the small
    // one; lower-casing gives a, b, C, and then decides the umlaut pair by its second letter, b
    // before p. Folders without a time come last and are ordered by name among themselves. Full
    // ties need a stable sort.
    const Case cases[] = {
        {"created A, B, C list C, B, A", {{"A", t1}, {"B", t2}, {"C", t3}}, {"C", "B", "A"}},
        {"same time by lower-cased name", {{"beta", t1}, {"Alpha", t1}, {"alpha2", t1}}, {"Alpha", "alpha2", "beta"}},
        {"lower-cased, not raw bytes", {{"b", t1}, {"C", t1}, {"a", t1}}, {"a", "b", "C"}},
        {"without time after all others", {{"Z", std::nullopt}, {"old", t1}, {"A", std::nullopt}}, {"old", "A", "Z"}},
        {"full ties keep their order", {{"Inbox", t1}, {"inbox", t1}, {"INBOX", t1}}, {"Inbox", "inbox", "INBOX"}},
        {"non-ascii lower-cased", {{"\xC3\x84pfel", t1}, {"\xC3\xA4" "b", t1}}, {"\xC3\xA4" "b", "\xC3\x84pfel"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // sort_projects works in place and the table is const, so each case sorts a copy.
        std::vector<ProjectFolder> folders = c.input;
        sort_projects(folders);
        EXPECT_EQ(names_of(folders), c.expected);
    }
}

TEST(ListProjects, EmptyOrMissingRootHasNone) {
    test::TempDir tmp;
    const Result<std::vector<std::string>> empty = list_projects(tmp.path());
    ASSERT_TRUE(empty.has_value());
    EXPECT_THAT(*empty, IsEmpty());
    // A root that does not exist answers an empty list, not an error, just like an empty one. Only
    // a root of the wrong kind fails, as the next test shows.
    const Result<std::vector<std::string>> missing = list_projects(tmp / "missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_THAT(*missing, IsEmpty());
}

TEST(ListProjects, RootThatIsAFileIsASystemError) {
    test::TempDir tmp;
    test::write_file(tmp / "file", "x");
    const Result<std::vector<std::string>> r = list_projects(tmp / "file");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "NotADirectory");
}

TEST(ListProjects, KeepsOnlyRealFoldersWithValidNames) {
    test::TempDir tmp;
    // The last four are real folders whose names validate_project_name refuses. The listing leaves
    // them out without failing as a whole.
    for (const char* name : {"Inbox", "Work", ".templates", "templates", "CON", "a..b"}) {
        fs::create_directory(tmp / name);
    }
    fs::create_directory(tmp / "\xFF" "bad");  // not UTF-8
    test::write_file(tmp / "Notes", "a file");
    fs::create_directory(tmp / "elsewhere-target");
    // The link leads to a real folder with a valid name of its own, so following it would add
    // "Linked" to the list.
    fs::create_directory_symlink(tmp / "Work", tmp / "Linked");

    const Result<std::vector<std::string>> r = list_projects(tmp.path());
    ASSERT_TRUE(r.has_value());
    // Compared without order, because folders made this quickly may share a creation time.
    EXPECT_THAT(*r, UnorderedElementsAre("Inbox", "Work", "elsewhere-target"));
}

TEST(ListProjects, CreatedAThenBThenCListNewestFirst) {
    test::TempDir tmp;
    // Folder times tick in steps of a few milliseconds; the pauses make the
    // three times distinct, so names cannot decide the order instead.
    for (const char* name : {"A", "b", "C"}) {
        fs::create_directory(tmp / name);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const Result<std::vector<std::string>> r = list_projects(tmp.path());
    ASSERT_TRUE(r.has_value());
    // Exactly the reverse of the order by name, so a listing that ignored the times would fail
    // here.
    EXPECT_THAT(*r, ElementsAre("C", "b", "A"));
}

TEST(ListProjects, CreationTimeWinsOverLaterChanges) {
    test::TempDir tmp;
    struct statx stx {};
    // statx can succeed without filling in the creation time, so the returned mask has to be
    // checked as well as the return value.
    if (::statx(AT_FDCWD, tmp.path().c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) {
        GTEST_SKIP() << "this file system keeps no creation times";
    }
    fs::create_directory(tmp / "Old");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fs::create_directory(tmp / "New");
    // A recording added to the older project changes its modification time
    // only; it must not move the project up.
    fs::last_write_time(tmp / "Old", fs::file_time_type::clock::now() + std::chrono::hours(1));
    const Result<std::vector<std::string>> r = list_projects(tmp.path());
    ASSERT_TRUE(r.has_value());
    // By modification time "Old" would come first, as its time lies an hour ahead.
    EXPECT_THAT(*r, ElementsAre("New", "Old"));
}

TEST(MatchingEntries, FindsEntriesOfAnyKindIgnoringCase) {
    test::TempDir tmp;
    fs::create_directory(tmp / "Inbox");
    // A plain file also counts as a match, and one name can match several entries, which is why
    // the answer is a list.
    test::write_file(tmp / "INBOX", "file");
    fs::create_directory(tmp / "Other");

    const Result<std::vector<std::string>> r = matching_entries(tmp.path(), "inbox");
    ASSERT_TRUE(r.has_value());
    EXPECT_THAT(*r, UnorderedElementsAre("Inbox", "INBOX"));

    const Result<std::vector<std::string>> none = matching_entries(tmp.path(), "Nothing");
    ASSERT_TRUE(none.has_value());
    EXPECT_THAT(*none, IsEmpty());

    const Result<std::vector<std::string>> missing_root = matching_entries(tmp / "missing", "Inbox");
    ASSERT_TRUE(missing_root.has_value());
    EXPECT_THAT(*missing_root, IsEmpty());
}

TEST(MatchingEntries, ExistingPathThatTheListingCannotMatchIsAnsweredAsGiven) {
    test::TempDir tmp;
    fs::create_directory(tmp / "\xFF" "raw");
    // The name is not valid UTF-8, yet a folder with exactly these bytes exists. Answering it as
    // given keeps a taken name from looking free.
    const Result<std::vector<std::string>> r = matching_entries(tmp.path(), "\xFF" "raw");
    ASSERT_TRUE(r.has_value());
    EXPECT_THAT(*r, ElementsAre("\xFF" "raw"));
}

TEST(ResolveProject, AnswersTheFolderName) {
    test::TempDir tmp;
    fs::create_directory(tmp / "Inbox");
    fs::create_directory(tmp / "work");
    fs::create_directory(tmp / "Work");
    test::write_file(tmp / "Notes", "a file");
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "Linked");
    // A folder made before names were composed keeps its decomposed name.
    fs::create_directory(tmp / "Cafe\xCC\x81");
    struct Case {
        const char* name;
        const char* input;
        const char* expected;  // nullptr: project_not_found
    };
    // The answer is the spelling on disk, not the one asked for, so "INBOX" gives "Inbox" and can
    // be used to build a path. With both "work" and "Work" present, the exact spelling decides. A
    // match must also be a real folder: the file and the link exist, but are reported as not
    // found.
    const Case cases[] = {
        {"exact", "Inbox", "Inbox"},
        {"composed name finds the decomposed folder", "Caf\xC3\xA9", "Cafe\xCC\x81"},
        {"decomposed name finds it too", "CAFE\xCC\x81", "Cafe\xCC\x81"},
        {"other letter case", "INBOX", "Inbox"},
        {"exact wins over another case", "Work", "Work"},
        {"exact wins over another case, lower", "work", "work"},
        {"a file is no project", "Notes", nullptr},
        {"a link is no project", "Linked", nullptr},
        {"nothing of that name", "Missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = resolve_project(tmp.path(), c.input);
        if (c.expected) {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_EQ(*r, c.expected);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), AppError::Kind::ProjectNotFound);
            EXPECT_EQ(r.error().text(), c.input);
        }
    }
}

TEST(ResolveProject, RefusesInvalidName) {
    test::TempDir tmp;
    // The slash is refused by the name rules and not followed as a path. In this empty root a
    // lookup would end in project_not_found, so the code tells the two apart.
    const Result<std::string> r = resolve_project(tmp.path(), "a/b");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "invalid_project_name");
}

TEST(CreateProject, CreatesTheFolderOnlyInAnExistingRoot) {
    test::TempDir tmp;
    const fs::path root = tmp / "deep" / "Tolvarin";
    const Result<void> away = create_project(root, "Inbox");
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error().code(), "invalid_root");
    // Not even the parent was made: a missing root is refused, never created along with the
    // project.
    EXPECT_FALSE(fs::exists(tmp / "deep"));

    fs::create_directories(root);
    const Result<void> r = create_project(root, "Inbox");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(fs::is_directory(root / "Inbox"));
    EXPECT_THAT(*list_projects(root), ElementsAre("Inbox"));
}

TEST(CreateProject, TheFolderTakesTheComposedName) {
    test::TempDir tmp;
    ASSERT_TRUE(create_project(tmp.path(), "Cafe\xCC\x81").has_value());
    // The name was given decomposed; the folder must carry the composed bytes.
    EXPECT_TRUE(fs::is_directory(tmp / "Caf\xC3\xA9"));
    EXPECT_THAT(*list_projects(tmp.path()), ElementsAre("Caf\xC3\xA9"));
}

TEST(CreateProject, RefusesNamesThatMatchAnyEntry) {
    test::TempDir tmp;
    fs::create_directory(tmp / "Inbox");
    fs::create_directory(tmp / "Cafe\xCC\x81");
    test::write_file(tmp / "Notes", "a file");
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "Linked");
    struct Case {
        const char* name;
        const char* input;
    };
    // Stricter than resolve_project: the file and the link are no projects, but they still block
    // the name.
    const Case cases[] = {
        {"same name", "Inbox"},
        {"other letter case", "inbox"},
        {"a plain file", "notes"},
        {"a symbolic link", "linked"},
        {"composed against a decomposed folder", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> r = create_project(tmp.path(), c.input);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "project_exists");
        EXPECT_EQ(r.error().text(), c.input);
    }
    // These spellings differ in bytes from the entries made above, so they exist only if a refused
    // call created something.
    EXPECT_FALSE(fs::exists(tmp / "Caf\xC3\xA9"));
    EXPECT_FALSE(fs::exists(tmp / "inbox"));
    EXPECT_FALSE(fs::exists(tmp / "notes"));
}

TEST(CreateProject, RefusesInvalidNameWithoutCreatingRoot) {
    test::TempDir tmp;
    // Both the name and the root are unusable here. The name error is the one reported, so the
    // name is checked before the root.
    const Result<void> r = create_project(tmp / "root", "Templates");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "\"templates\" is reserved");
    EXPECT_FALSE(fs::exists(tmp / "root"));
}

TEST(RenameProject, ChangesLetterCaseOnly) {
    test::TempDir tmp;
    fs::create_directory(tmp / "inbox");
    // The marker shows that the folder itself was renamed, and not replaced by a new empty one.
    test::write_file(tmp / "inbox" / "marker", "x");
    // "Inbox" matches the folder being renamed. That entry must not count as a conflict, or a
    // change of letter case would be refused as project_exists.
    const Result<void> r = rename_project(tmp.path(), "inbox", "Inbox");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(test::read_file(tmp / "Inbox" / "marker"), "x");
    EXPECT_FALSE(fs::exists(tmp / "inbox"));
}

TEST(RenameProject, TheFolderTakesTheComposedName) {
    test::TempDir tmp;
    // Made directly, since create_project would compose the name.
    fs::create_directory(tmp / "Cafe\xCC\x81");
    // The same name typed composed or decomposed changes nothing.
    ASSERT_TRUE(rename_project(tmp.path(), "Caf\xC3\xA9", "Cafe\xCC\x81").has_value());
    // An old decomposed folder may be given its composed name.
    ASSERT_TRUE(rename_project(tmp.path(), "Cafe\xCC\x81", "Caf\xC3\xA9").has_value());
    EXPECT_THAT(*list_projects(tmp.path()), ElementsAre("Caf\xC3\xA9"));
    ASSERT_TRUE(rename_project(tmp.path(), "Caf\xC3\xA9", "Bar Cafe\xCC\x81").has_value());
    EXPECT_THAT(*list_projects(tmp.path()), ElementsAre("Bar Caf\xC3\xA9"));
}

TEST(RenameProject, MovesTheFolderToAFreeName) {
    test::TempDir tmp;
    fs::create_directory(tmp / "A");
    test::write_file(tmp / "A" / "marker", "x");
    ASSERT_TRUE(rename_project(tmp.path(), "A", "Meetings").has_value());
    EXPECT_EQ(test::read_file(tmp / "Meetings" / "marker"), "x");
    EXPECT_FALSE(fs::exists(tmp / "A"));
}

TEST(RenameProject, SameNameDoesNothing) {
    test::TempDir tmp;
    // Not even the old folder is needed: nothing is touched.
    EXPECT_TRUE(rename_project(tmp.path(), "Inbox", "Inbox").has_value());
}

TEST(RenameProject, RefusesWhenAnotherEntryMatches) {
    test::TempDir tmp;
    fs::create_directory(tmp / "A");
    fs::create_directory(tmp / "b");
    test::write_file(tmp / "c", "a file");
    struct Case {
        const char* name;
        const char* to;
    };
    // Each target matches an entry other than "A", the folder being renamed: "B" meets the folder
    // "b", and "C" meets the file "c".
    const Case cases[] = {
        {"folder in another case", "B"},
        {"folder of the same name", "b"},
        {"a file", "C"},
        {"decomposed folder under a composed name", "Caf\xC3\xA9"},
    };
    // Has to exist before the loop runs, as the last case depends on it.
    fs::create_directory(tmp / "Cafe\xCC\x81");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> r = rename_project(tmp.path(), "A", c.to);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "project_exists");
        EXPECT_EQ(r.error().text(), c.to);
    }
    // The refused renames left the source in place.
    EXPECT_TRUE(fs::is_directory(tmp / "A"));
}

TEST(RenameProject, ErrorsOfNewNameAndMissingOldFolder) {
    test::TempDir tmp;
    // No folder "A" exists either, yet the invalid new name is what gets reported.
    const Result<void> invalid = rename_project(tmp.path(), "A", "a:b");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().message(), "Project name must not contain ':'");

    // With a valid and free new name the missing source shows up as an io_error, not as the
    // project_not_found that resolve_project gives.
    const Result<void> missing = rename_project(tmp.path(), "A", "B");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code(), "io_error");
    EXPECT_EQ(missing.error().message(), "NotFound");
}

}  // namespace
}  // namespace tolvarin::storage
