/*
 * Claims, parses and gives back recording folders on a real disk below a temporary directory. A
 * claim takes a library root, a project name and a local time, and yields a ClaimedFolder, whose
 * path and project_created flag tell what the claim made and what remove_if_empty may take back.
 * Claims within one minute share a stamp and differ by a numeric suffix, and parse_folder turns
 * such a name into a key that sorts by time. Failures come back as a Result with a code and a
 * message, so the refusal tests check both and most then look for leftovers on disk.
 */
#include "core/storage/recording_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/storage/library_root.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;

// The 42 seconds and 123 milliseconds do not reach the folder name, so claims made with this value
// under one project all compete for the stamp 20240131-0905.
const LocalDateTime kMinute{2024, 1, 31, 9, 5, 42, 123};

// Month, day, hour and minute are padded to two digits: 31 January at 9:05 gives 0131 and 0905.
// Without the padding the names would neither sort by time nor parse.
TEST(FolderName, IsTheLocalMinute) {
    EXPECT_EQ(folder_name(kMinute), "20240131-0905");
    // Seconds are cut off, not rounded. Rounding 23:59:59 up would move this name into the next
    // year.
    EXPECT_EQ(folder_name(LocalDateTime{1999, 12, 31, 23, 59, 59, 0}), "19991231-2359");
}

// Each claim finds the folders of the earlier ones on disk. The first gets the bare stamp and
// counting goes on at 2, so no name ends in -1.
TEST(ClaimRecordingDir, CreatesProjectAndSuffixesWithinOneMinute) {
    test::TempDir tmp;
    const fs::path root = tmp / "library";
    // The claim makes the project folder but not the root, so the root has to be there first.
    fs::create_directory(root);

    const Result<ClaimedFolder> first = claim_recording_dir_at(root, "Inbox", kMinute);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->path, root / "Inbox" / "20240131-0905");
    EXPECT_TRUE(first->project_created);
    EXPECT_TRUE(fs::is_directory(first->path));

    const Result<ClaimedFolder> second = claim_recording_dir_at(root, "Inbox", kMinute);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->path, root / "Inbox" / "20240131-0905-2");
    // Inbox was made by the first claim. Only the claim that made the project reports true, which
    // later decides who may remove it.
    EXPECT_FALSE(second->project_created);

    const Result<ClaimedFolder> third = claim_recording_dir_at(root, "Inbox", kMinute);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->path, root / "Inbox" / "20240131-0905-3");

    // The next minute starts over without a suffix.
    LocalDateTime next = kMinute;
    next.minute = 6;
    const Result<ClaimedFolder> other = claim_recording_dir_at(root, "Inbox", next);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->path, root / "Inbox" / "20240131-0906");
}

// The root can be absent in two ways: a plain path whose parents are missing too, and a link with
// no target. Both must end in the same error.
TEST(ClaimRecordingDir, MissingRootFailsAndCreatesNothing) {
    test::TempDir tmp;
    // A symbolic link may be made before its target exists. Nothing creates media/Drive, so this
    // one leads nowhere.
    fs::create_directory_symlink(tmp / "media" / "Drive", tmp / "linked");
    for (const fs::path& root : {tmp / "media" / "Drive" / "Tolvarin", tmp / "linked"}) {
        SCOPED_TRACE(root.string());
        const Result<ClaimedFolder> r = claim_recording_dir_at(root, "Inbox", kMinute);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "invalid_root");
        EXPECT_EQ(r.error().message(), kRootMissing);
    }
    // Both roots lead below media, so its absence shows that no missing parent was created for
    // either of them.
    EXPECT_FALSE(fs::exists(tmp / "media"));
}

// The bare stamp and -3 are taken, so the search, which counts upwards, stops at the gap and
// answers -2 instead of going past the highest to -4. A suffix therefore does not prove in which
// order folders were made.
TEST(ClaimRecordingDir, FillsTheFirstFreeSuffix) {
    test::TempDir tmp;
    fs::create_directories(tmp / "P" / "20240131-0905");
    fs::create_directories(tmp / "P" / "20240131-0905-3");
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "P", kMinute);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path.filename(), "20240131-0905-2");
}

// The bare stamp counts as number 1, so claim 99 ends in -99 and uses up the last name a minute
// has to offer.
TEST(ClaimRecordingDir, NinetyNineTakenFails) {
    test::TempDir tmp;
    for (int i = 1; i <= 99; ++i) {
        const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "Inbox", kMinute);
        ASSERT_TRUE(r.has_value()) << "claim " << i;
    }
    EXPECT_TRUE(fs::is_directory(tmp / "Inbox" / "20240131-0905-99"));

    // The next claim fails with an error instead of going on to -100, so the number of names tried
    // per minute has an upper bound.
    const Result<ClaimedFolder> hundredth = claim_recording_dir_at(tmp.path(), "Inbox", kMinute);
    ASSERT_FALSE(hundredth.has_value());
    EXPECT_EQ(hundredth.error().code(), "io_error");
    EXPECT_EQ(hundredth.error().message(), "Too many recordings in the same minute");
}

// The link leads to a real, writable directory, so a claim that followed it would succeed and put
// the recording outside the root. The emptiness check at the end shows that nothing was made
// through the link.
TEST(ClaimRecordingDir, RefusesProjectFolderThatIsASymlink) {
    test::TempDir tmp;
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory(tmp / "root");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "root" / "Linked");

    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp / "root", "Linked", kMinute);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "io_error");
    EXPECT_EQ(r.error().message(), "Project folder is a symbolic link");
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

// The root does not exist here either, yet the error is about the name and not invalid_root. That
// pins the order: the name is checked before the root is looked at.
TEST(ClaimRecordingDir, RefusesInvalidNameBeforeTouchingDisk) {
    test::TempDir tmp;
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp / "root", "../escape", kMinute);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "invalid_project_name");
    EXPECT_FALSE(fs::exists(tmp / "root"));
    // Joined to the root, the name would resolve to this path, one level above it.
    EXPECT_FALSE(fs::exists(tmp / "escape"));
}

// The date part has to be eight digits, because parse_folder expects the hyphen as the ninth byte.
// Year 999 would give too few digits unless padded and year 10000 would give nine, so only 1000 to
// 9999 are accepted.
TEST(ClaimRecordingDir, OnlyYearsTheFolderNameCanHold) {
    struct Case {
        const char* name;
        int year;
        const char* folder;  // nullptr: refused
    };
    const Case cases[] = {
        {"year 0", 0, nullptr},
        {"year 999", 999, nullptr},
        {"year 1000", 1000, "10000131-0905"},
        {"year 9999", 9999, "99990131-0905"},
        {"year 10000", 10000, nullptr},
        {"a negative year", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory. A folder left by an accepted year would otherwise
        // break the emptiness check of a refused one.
        test::TempDir tmp;
        LocalDateTime t = kMinute;
        t.year = c.year;
        const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "Inbox", t);
        if (c.folder) {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_EQ(r->path.filename(), c.folder);
            // A name that a claim hands out must also be recognised when it is read back, at both
            // ends of the year range.
            EXPECT_TRUE(parse_folder(r->path.filename().string()).has_value());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().code(), "io_error");
            EXPECT_EQ(r.error().message(), kYearOutOfRange);
            // Nothing is made, not even the project folder.
            EXPECT_TRUE(fs::is_empty(tmp.path()));
        }
    }
}

// A regular file sits where the project folder should be. Unlike the symbolic link, which has a
// message of its own, this case passes on the name of the system error.
TEST(ClaimRecordingDir, ProjectPathThatIsAFileIsASystemError) {
    test::TempDir tmp;
    test::write_file(tmp / "Notes", "x");
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "Notes", kMinute);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "io_error");
    EXPECT_EQ(r.error().message(), "AlreadyExists");
}

// The recording folder has to go first, since a directory can only be removed when empty. The
// project follows because this claim made it and nothing else is in it.
TEST(RemoveIfEmpty, TakesBackClaimAndEmptyProject) {
    test::TempDir tmp;
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "Fresh", kMinute);
    ASSERT_TRUE(r.has_value());
    remove_if_empty(*r);
    EXPECT_FALSE(fs::exists(r->path));
    EXPECT_FALSE(fs::exists(tmp / "Fresh"));
    EXPECT_TRUE(fs::exists(tmp.path()));  // only one level up
}

// An empty project that was there before the claim is the user's: taking
// the claim back leaves it.
TEST(RemoveIfEmpty, KeepsAnEmptyProjectTheClaimDidNotMake) {
    test::TempDir tmp;
    fs::create_directories(tmp / "Mine");
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "Mine", kMinute);
    ASSERT_TRUE(r.has_value());
    // This flag is what tells this case from the one above: the project is just as empty after the
    // claim is taken back.
    EXPECT_FALSE(r->project_created);
    remove_if_empty(*r);
    EXPECT_FALSE(fs::exists(r->path));
    EXPECT_TRUE(fs::is_directory(tmp / "Mine"));
}

// The first claim's result is dropped but its folder stays, so the second one gets -2. Taking back
// the second must leave both the first folder and the project around it.
TEST(RemoveIfEmpty, KeepsProjectWithOtherRecordings) {
    test::TempDir tmp;
    ASSERT_TRUE(claim_recording_dir_at(tmp.path(), "P", kMinute).has_value());
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "P", kMinute);
    ASSERT_TRUE(r.has_value());
    remove_if_empty(*r);
    EXPECT_FALSE(fs::exists(r->path));
    EXPECT_TRUE(fs::is_directory(tmp / "P" / "20240131-0905"));
}

// A folder that holds a file is kept without any error, so calling this after a recording has
// begun loses nothing.
TEST(RemoveIfEmpty, LeavesFolderWithContent) {
    test::TempDir tmp;
    const Result<ClaimedFolder> r = claim_recording_dir_at(tmp.path(), "P", kMinute);
    ASSERT_TRUE(r.has_value());
    test::write_file(r->path / "audio.m4a", "a");
    remove_if_empty(*r);
    EXPECT_TRUE(fs::exists(r->path / "audio.m4a"));
    fs::remove_all(r->path);
    remove_if_empty(*r);  // a folder gone already: nothing to report
    // This claim made P, and P is empty by now, yet it stays: the project is taken back only
    // together with a claimed folder that was still there to remove.
    EXPECT_TRUE(fs::is_directory(tmp / "P"));
}

// The project swapped for a link to a folder outside that holds an empty
// folder of the claimed name: taking the claim back removes the claimed
// folder, moved aside with its project, and nothing outside.
TEST(RemoveIfEmpty, TakesBackTheClaimedFolderNotOneALinkLeadsTo) {
    test::TempDir tmp;
    const fs::path root = tmp / "library";
    const fs::path outside = tmp / "outside";
    fs::create_directories(root);
    const Result<ClaimedFolder> r = claim_recording_dir_at(root, "P", kMinute);
    ASSERT_TRUE(r.has_value());
    (void)test::user_notes_in(outside);
    // This folder is empty and has the claimed name, so a removal that simply followed the path
    // would succeed on it.
    fs::create_directory(outside / r->path.filename());
    // From here on the path in the claim leads through the link to the folder outside, while the
    // claimed one sits in P.aside.
    test::swap_for_link(root / "P", outside);
    // Taken after the decoy folder is made, so its loss would show in the comparison.
    const auto before = test::tree_of(outside);

    remove_if_empty(*r);
    EXPECT_EQ(test::tree_of(outside), before);
    // The old path no longer leads here, so the folder can only have been found by something other
    // than its path.
    EXPECT_FALSE(fs::exists(root / "P.aside" / r->path.filename()));
    EXPECT_TRUE(fs::is_symlink(root / "P"));
}

// A key is the stamp plus a number, and a bare stamp counts as number 1. Only the form is checked:
// digits, hyphens and a number that fits 32 bits, not whether the date exists. So 4294967295 is
// accepted and 4294967296 is not, although both have ten digits.
TEST(ParseFolder, RecognisesRecordingFolderNames) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<FolderKey> key;
    };
    // Numbers are taken as written, even those a claim does not hand out, so two names can share a
    // key: the bare stamp and the one ending in -1 both give 1.
    const Case cases[] = {
        {"plain stamp", "20240131-0905", FolderKey{"20240131-0905", 1}},
        {"suffix 12", "20240131-0905-12", FolderKey{"20240131-0905", 12}},
        {"suffix 2", "20240131-0905-2", FolderKey{"20240131-0905", 2}},
        {"leading zeros", "20240131-0905-007", FolderKey{"20240131-0905", 7}},
        {"zero as written", "20240131-0905-0", FolderKey{"20240131-0905", 0}},
        {"one as written", "20240131-0905-1", FolderKey{"20240131-0905", 1}},
        {"largest 32-bit", "20240131-0905-4294967295", FolderKey{"20240131-0905", 4294967295u}},
        {"not a real date", "99999999-9999", FolderKey{"99999999-9999", 1}},
        {"lone hyphen", "20240131-0905-", std::nullopt},
        {"letter after stamp", "20240131-0905a", std::nullopt},
        {"letter in suffix", "20240131-0905-1a", std::nullopt},
        {"plus sign", "20240131-0905-+1", std::nullopt},
        {"11 digits", "20240131-0905-12345678901", std::nullopt},
        {"just over 32 bits", "20240131-0905-4294967296", std::nullopt},
        {"hyphen not the ninth byte", "2024013-10905", std::nullopt},
        {"too short", "20240131-090", std::nullopt},
        {"letter in date", "2024013a-0905", std::nullopt},
        {"letter in time", "20240131-09x5", std::nullopt},
        {"other folder", ".templates", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_folder(c.input), c.key);
    }
}

// The stamp is compared first and the number only breaks ties, so number 99 of 09:05 is still
// older than the bare stamp of 09:06.
TEST(ParseFolder, NewerFoldersHaveGreaterKeys) {
    // The result is dereferenced unchecked, so the names passed in must be ones that parse.
    const auto key = [](std::string_view name) { return *parse_folder(name); };
    EXPECT_LT(key("20240131-0905"), key("20240131-0905-2"));
    EXPECT_LT(key("20240131-0905-2"), key("20240131-0905-10"));  // as numbers, not text
    EXPECT_LT(key("20240131-0905-99"), key("20240131-0906"));
    EXPECT_LT(key("20231231-2359"), key("20240101-0000"));
}

// The answer is about the entry itself and not about what it leads to. A missing path gives false
// instead of an error.
TEST(IsFile, OnlyRegularFilesNotLinks) {
    test::TempDir tmp;
    test::write_file(tmp / "file", "x");
    fs::create_directory(tmp / "folder");
    // The target is a regular file, so a check that followed links would wrongly say yes.
    fs::create_symlink(tmp / "file", tmp / "link");
    // A pipe is neither a directory nor a link, so ruling out those two alone would not be enough.
    // Opening one can also block a reader.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

    EXPECT_TRUE(is_file(tmp / "file"));
    EXPECT_FALSE(is_file(tmp / "folder"));
    EXPECT_FALSE(is_file(tmp / "link"));
    EXPECT_FALSE(is_file(tmp / "fifo"));
    EXPECT_FALSE(is_file(tmp / "missing"));
}

}  // namespace
}  // namespace tolvarin::storage
