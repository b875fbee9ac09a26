#include "core/files/folder.h"
#include "core/files/folder_writes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/expect_io.h"

namespace tolvarin::atomic {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::expect_io;

// A library root with the project folder P, its recording folder R and,
// beside them, another recording folder O that a swap puts in R's place.
struct Library {
    TempDir tmp;
    fs::path root = tmp / "root";
    fs::path recording = root / "P" / "R";
    fs::path other = root / "P" / "O";

    Library() {
        fs::create_directories(recording);
        fs::create_directories(other);
        write_file(recording / "transcript.md", "right");
        write_file(other / "transcript.md", "wrong");
    }

    // R moved aside and a link to O put in its place.
    void swap() const {
        fs::rename(recording, root / "P" / "R.aside");
        fs::create_directory_symlink(other, recording);
    }
};

TEST(Folder, OpeningRefusesLinksFilesAndMissingFolders) {
    Library lib;
    fs::create_directory_symlink(lib.other, lib.root / "P" / "L");
    fs::create_directory_symlink(lib.root / "P", lib.root / "PL");
    fs::create_directory_symlink(lib.tmp / "root", lib.tmp / "root-link");
    struct Case {
        const char* name;
        Result<Folder> opened;
        const char* refusal;  // nullptr: opened
    };
    const Case cases[] = {
        {"a folder", Folder::open(lib.recording), nullptr},
        {"a link as the last name", Folder::open(lib.root / "P" / "L"), "symlink"},
        {"a file", Folder::open(lib.recording / "transcript.md"), "NotADirectory"},
        {"a missing folder", Folder::open(lib.root / "none"), "NotFound"},
        {"below the root", Folder::open_below(lib.root, {"P", "R"}), nullptr},
        {"below a root reached through a link", Folder::open_below(lib.tmp / "root-link", {"P", "R"}), nullptr},
        {"a recording folder that is a link", Folder::open_below(lib.root, {"P", "L"}), "symlink"},
        {"a project folder that is a link", Folder::open_below(lib.root, {"PL", "R"}), "symlink"},
        {"a name that goes up", Folder::open_below(lib.root, {"P", ".."}), "InvalidInput"},
        {"a name with a separator", Folder::open_below(lib.root, {"P/R"}), "InvalidInput"},
        {"a missing name", Folder::open_below(lib.root, {"P", "none"}), "NotFound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refusal) {
            expect_io(c.opened, c.refusal);
        } else {
            ASSERT_TRUE(c.opened.has_value()) << c.opened.error().message();
            EXPECT_EQ(read_regular_at(*c.opened, "transcript.md", 100).value_or(""), "right");
        }
    }
}

TEST(Folder, ReadsAndWritesStayInTheOpenedFolderWhenItIsSwappedForALink) {
    Library lib;
    const Folder folder = Folder::open_below(lib.root, {"P", "R"}).value();
    lib.swap();
    // By its path the folder is now the other one; through the open folder it
    // is still the one that was opened.
    EXPECT_EQ(read_file(lib.recording / "transcript.md"), "wrong");
    EXPECT_EQ(read_regular_at(folder, "transcript.md", 100).value_or(""), "right");
    EXPECT_EQ(read_regular_under(folder.via("transcript.md"), 100, std::nullopt).value_or(""), "right");
    EXPECT_EQ(read_prefix(folder.via("transcript.md"), 3).value_or(""), "rig");
    EXPECT_TRUE(is_regular_at(folder, "transcript.md"));

    ASSERT_TRUE(write_atomic_at(folder, "archive.json", "{}", std::nullopt).has_value());
    EXPECT_TRUE(fs::exists(lib.root / "P" / "R.aside" / "archive.json"));
    EXPECT_FALSE(fs::exists(lib.other / "archive.json"));
    EXPECT_FALSE(fs::exists(lib.root / "P" / "R.aside" / ".archive.json.tmp"));
}

// The recording folder and a link to another one exchanging their names
// again and again while the folder is opened: each open answers the folder
// or refuses the link as a link, never as something else the name held
// only for the moment the refusal looked at it again.
TEST(Folder, ANameThatALinkAndTheFolderTakeInTurnIsOpenedOrRefusedAsALink) {
    Library lib;
    const fs::path link = lib.root / "P" / "L";
    fs::create_directory_symlink(lib.other, link);
    std::atomic<bool> done = false;
    std::atomic<bool> exchanged = false;
    std::thread exchanger([&] {
        while (!done) {
            if (::renameat2(AT_FDCWD, lib.recording.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
                exchanged = true;
            }
        }
    });
    // The opens meet a name that the link has taken already.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exchanged && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    for (int i = 0; i < 20000 && exchanged; ++i) {
        const Result<Folder> opened =
            i % 2 == 0 ? Folder::open(lib.recording) : Folder::open_below(lib.root, {"P", "R"});
        const bool right = opened ? read_regular_at(*opened, "transcript.md", 100).value_or("") == "right"
                                  : opened.error() == AppError::io("symlink");
        if (right) continue;
        ADD_FAILURE() << "open " << i << ": "
                      << (opened ? "opened the other folder" : opened.error().display());
        break;
    }
    done = true;
    exchanger.join();
    EXPECT_TRUE(exchanged.load()) << "the names were never exchanged";
}

TEST(Folder, FilesOfTheFolderAreRefusedAsTheGuardedOpenRefusesThem) {
    Library lib;
    fs::create_symlink(lib.other / "transcript.md", lib.recording / "summary.md");
    fs::create_directory(lib.recording / "sub");
    ASSERT_EQ(::mkfifo((lib.recording / "pipe").c_str(), 0600), 0);
    write_file(lib.recording / "big.md", std::string(101, 'x'));
    const Folder folder = Folder::open(lib.recording).value();
    struct Case {
        const char* name;
        const char* file;
        const char* refusal;
    };
    const Case cases[] = {
        {"a link", "summary.md", "symlink"},
        {"a folder", "sub", "not_regular"},
        {"a named pipe, without blocking", "pipe", "not_regular"},
        {"a missing file", "prompt.md", "NotFound"},
        {"over the cap", "big.md", "too_large"},
        {"a name that goes up", "..", "InvalidInput"},
        {"a path", "sub/x", "InvalidInput"},
        {"no name", "", "InvalidInput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_io(read_regular_at(folder, c.file, 100), c.refusal);
    }
    EXPECT_FALSE(is_regular_at(folder, "summary.md"));
    expect_io(write_atomic_at(folder, "../escape.json", "{}", std::nullopt), "InvalidInput");
}

TEST(Folder, ViaPathsKeepTheRootCheck) {
    Library lib;
    const Folder folder = Folder::open(lib.recording).value();
    EXPECT_EQ(read_regular_under(folder.via("transcript.md"), 100, lib.root).value_or(""), "right");
    expect_io(read_regular_under(folder.via("transcript.md"), 100, lib.other), "symlink");
}

TEST(FolderIsReal, OnlyADirectoryThatIsNoLink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    write_file(dir / "file", "x");
    EXPECT_TRUE(Folder::is_real(dir / "real"));
    EXPECT_FALSE(Folder::is_real(dir / "link"));
    EXPECT_FALSE(Folder::is_real(dir / "file"));
    EXPECT_FALSE(Folder::is_real(dir / "missing"));
}

// Whatever someone left under the name, the new file takes the name and is
// the one written; what was there before is never written through.
TEST(CreateFreshAt, TakesTheNameWithoutWritingThroughWhatItHeld) {
    enum class Left { Nothing, File, Link, DanglingLink, SecondName };
    struct Case {
        const char* name;
        Left left;
    };
    const Case cases[] = {
        {"nothing", Left::Nothing},
        {"a leftover file", Left::File},
        {"a link to an outside file", Left::Link},
        {"a link to nothing", Left::DanglingLink},
        {"a second name of an outside file", Left::SecondName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const fs::path at = lib.recording / "audio.m4a.partial";
        const fs::path outside = lib.other / "transcript.md";
        if (c.left == Left::File) write_file(at, "left over");
        if (c.left == Left::Link) fs::create_symlink(outside, at);
        if (c.left == Left::DanglingLink) fs::create_symlink(lib.other / "none", at);
        if (c.left == Left::SecondName) fs::create_hard_link(outside, at);
        const Folder folder = Folder::open(lib.recording).value();

        auto fd = create_fresh_at(folder, "audio.m4a.partial");
        ASSERT_TRUE(fd.has_value()) << fd.error();
        ASSERT_EQ(::write(fd->get(), "new", 3), 3);
        EXPECT_EQ(read_file(outside), "wrong");
        EXPECT_FALSE(fs::exists(lib.other / "none"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(read_file(at), "new");
    }
    const Folder folder = Folder::open(Library().recording).value();
    EXPECT_EQ(create_fresh_at(folder, "../escape").error(), EINVAL);
}

// A tree is emptied through its own opened folders: a link in it goes as a
// name, and nothing behind a link is removed.
TEST(RemoveTreeAt, TakesLinksAsNamesAndNothingBehindThem) {
    Library lib;
    fs::create_directories(lib.recording / "sub" / "deeper");
    write_file(lib.recording / "sub" / "deeper" / "x", "x");
    fs::create_directory_symlink(lib.other, lib.recording / "sub" / "folder-link");
    fs::create_symlink(lib.other / "transcript.md", lib.recording / "file-link");
    const Folder project = Folder::open(lib.root / "P").value();

    ASSERT_TRUE(remove_tree_at(project, "R").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(lib.recording)));
    EXPECT_EQ(read_file(lib.other / "transcript.md"), "wrong");
    // One already gone counts as removed; a link goes as a name.
    EXPECT_TRUE(remove_tree_at(project, "R").has_value());
    fs::create_directory_symlink(lib.other, lib.recording);
    ASSERT_TRUE(remove_tree_at(project, "R").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(lib.recording)));
    EXPECT_EQ(read_file(lib.other / "transcript.md"), "wrong");
}

}  // namespace
}  // namespace tolvarin::atomic
