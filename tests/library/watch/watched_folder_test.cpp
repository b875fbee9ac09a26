#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/watch/move_imported.h"
#include "library/watch/pending.h"
#include "library/watch/signature.h"
#include "library/watch/suggested_dir.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::watch {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(PendingFiles, LooseFilesToInboxThenEachProjectFolder) {
    TempDir watch;
    for (const char* folder : {"Clients", "Imported/Clients", ".hidden", "con", "Beta"}) {
        fs::create_directories(watch / folder);
    }
    for (const char* file : {"Call.m4a", "b.mp3", "~$lock.wav", ".dot.wav", "notes.txt", "Clients/Memo.m4a",
                             "Imported/Clients/Old.m4a", ".hidden/x.wav", "con/y.wav", "Beta/z.flac"}) {
        write_file(watch / file, "x");
    }
    fs::create_directory_symlink(watch / "Clients", watch / "Linked");
    fs::create_symlink(watch / "Call.m4a", watch / "link.m4a");

    EXPECT_EQ(pending(watch.path()), (std::vector<PendingFile>{
                                         {watch / "Call.m4a", "Inbox"},
                                         {watch / "b.mp3", "Inbox"},
                                         {watch / "Beta" / "z.flac", "Beta"},
                                         {watch / "Clients" / "Memo.m4a", "Clients"},
                                     }));
    EXPECT_TRUE(pending(watch / "missing").empty());
}

TEST(MoveImported, ClashingNamesGetTheNextNumberAndNothingIsReplaced) {
    TempDir watch;
    const fs::path target = watch / "Imported" / "Clients";
    struct Case {
        const char* file;
        const char* moved_to;
    } cases[] = {
        {"Memo.m4a", "Memo.m4a"},
        {"Memo.m4a", "Memo 2.m4a"},
        {"Memo.m4a", "Memo 3.m4a"},
        {"README", "README"},
        {"README", "README 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved_to);
        write_file(watch / c.file, c.moved_to);
        auto moved = move_imported(watch.path(), "Clients", watch / c.file);
        ASSERT_TRUE(moved.has_value()) << moved.error().display();
        EXPECT_EQ(*moved, target / c.moved_to);
        EXPECT_EQ(test::read_file(*moved), c.moved_to);
        EXPECT_FALSE(fs::exists(watch / c.file));
    }
    // A dangling link holds its name too: it is never replaced.
    fs::create_symlink(watch / "nowhere", target / "Talk.mp3");
    write_file(watch / "Talk.mp3", "talk");
    EXPECT_EQ(move_imported(watch.path(), "Clients", watch / "Talk.mp3"), target / "Talk 2.mp3");
    EXPECT_TRUE(fs::is_symlink(target / "Talk.mp3"));

    auto gone = move_imported(watch.path(), "Clients", watch / "gone.m4a");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().code(), "io_error");
}

// Imported or its project folder swapped for a link to a folder outside:
// the user's file is not carried off to wherever the link points; it stays
// where it was dropped.
TEST(MoveImported, AFolderOnTheWayThatIsALinkKeepsTheFileWhereItIs) {
    struct Case {
        const char* name;
        const char* link;  // relative to the watched folder
    };
    const Case cases[] = {
        {"Imported is a link", "Imported"},
        {"the project folder in Imported is a link", "Imported/Clients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path watch = dir / "watch";
        const fs::path outside = dir / "outside";
        fs::create_directories((watch / c.link).parent_path());
        fs::create_directories(outside / "Clients");
        fs::create_directory_symlink(outside, watch / c.link);
        const auto before = test::tree_of(outside);
        write_file(watch / "Memo.m4a", "the user's recording");

        auto moved = move_imported(watch, "Clients", watch / "Memo.m4a");
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().message(), "symlink");
        EXPECT_EQ(test::tree_of(outside), before);
        EXPECT_EQ(test::read_file(watch / "Memo.m4a"), "the user's recording");
    }
}

TEST(Signature, SizeAndTimeOfRegularFilesOnly) {
    TempDir dir;
    write_file(dir / "a.wav", "abc");
    fs::create_symlink(dir / "a.wav", dir / "link.wav");
    const auto sig = signature(dir / "a.wav");
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->size, 3u);
    EXPECT_TRUE(sig->modified_ns.has_value());
    EXPECT_EQ(signature(dir / "link.wav"), std::nullopt);
    EXPECT_EQ(signature(dir.path()), std::nullopt);
    EXPECT_EQ(signature(dir / "gone.wav"), std::nullopt);
}

TEST(SuggestedDir, InsideTheFirstCloudDriveThatIsAFolder) {
    TempDir home;
    EXPECT_EQ(suggested_dir(home.path()), std::nullopt);
    fs::create_directory(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", home / "iCloudDrive");
    EXPECT_EQ(suggested_dir(home.path()), std::nullopt);
    fs::create_directories(home / "Library/Mobile Documents/com~apple~CloudDocs");
    EXPECT_EQ(suggested_dir(home.path()), home / "Library/Mobile Documents/com~apple~CloudDocs" / "Tolvarin Import");
    EXPECT_FALSE(fs::exists(home / "Library/Mobile Documents/com~apple~CloudDocs" / "Tolvarin Import"));
}

}  // namespace
}  // namespace tolvarin::watch
