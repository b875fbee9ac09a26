/*
 * Checks guarded file access against a real temporary folder: writes that replace a file whole,
 * reads that refuse links and other special files, and reads of a file's beginning. Each test lays
 * out files, links or pipes in its own TempDir, makes the call and then looks at the disk as well
 * as the result, since a refusal must also leave nothing behind. Refusals are compared by their
 * text through expect_io.
 */
#include "core/files/atomic.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/expect_io.h"

namespace tolvarin::atomic {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::expect_io;

// Uses lstat, so a link left at p would show its own mode and not that of its target. The mask
// drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes
// 0644.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The process umask for one test, restored afterwards.
class UmaskGuard {
public:
    // umask sets the new mask and returns the previous one in the same call. The mask belongs to
    // the whole process, so it also affects files other threads create while the guard lives.
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

// --- write_atomic_mode ---

TEST(WriteAtomicMode, CreatesThenReplacesWithoutLeavingTheTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "pipeline.json";
    ASSERT_TRUE(write_atomic_mode(target, "first", std::nullopt));
    ASSERT_TRUE(write_atomic_mode(target, "second, longer", std::nullopt));
    EXPECT_EQ(read_file(target), "second, longer");
    // The temporary file sits beside the target, named with a dot in front and .tmp behind; after
    // a successful write only the target may remain.
    EXPECT_FALSE(fs::exists(dir / ".pipeline.json.tmp"));
}

TEST(WriteAtomicMode, PathWithoutFileNameIsInvalidInput) {
    // The last path does have a last component, but it is "..", which names a folder and cannot be
    // the name of a file to write.
    for (const char* path : {"/", "", "folder/.."}) {
        SCOPED_TRACE(path);
        expect_io(write_atomic_mode(path, "x", std::nullopt), "InvalidInput");
    }
}

TEST(WriteAtomicMode, SymlinkedParentIsRefusedAndNothingIsCreated) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    expect_io(write_atomic_mode(dir / "link" / "pipeline.json", "{}", std::nullopt), "symlink");
    // The folder behind the link must be empty, so not even a temporary file may be made before
    // the refusal.
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(WriteAtomicMode, MissingParentFailsWithNotFound) {
    TempDir dir;
    expect_io(write_atomic_mode(dir / "gone" / "pipeline.json", "{}", std::nullopt), "NotFound");
}

TEST(WriteAtomicMode, LeftoverTemporaryFileIsReplacedAndGone) {
    struct Case {
        const char* name;
        std::string target;
        std::string leftover;  // what an interrupted write of target left
    };
    // The literals are split after \xff and \xBD because b is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        {"plain name", "pipeline.json", ".pipeline.json.tmp"},
        // The temporary name takes the file name as text: a byte that is not
        // UTF-8 stands as U+FFFD.
        {"name not UTF-8", "a\xff" "b.json", ".a\xEF\xBF\xBD" "b.json.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Stands for a write that stopped halfway. It must neither block the next write nor leave
        // any of its text in the target.
        write_file(dir / c.leftover, "half a wri");
        ASSERT_TRUE(write_atomic_mode(dir / c.target, "whole", std::nullopt));
        EXPECT_EQ(read_file(dir / c.target), "whole");
        EXPECT_FALSE(fs::exists(dir / c.leftover));
    }
}

TEST(WriteAtomicMode, PermissionsAreTheGivenModeOr0666LessTheUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<std::uint32_t> mode;
        mode_t expected;
    };
    // Without a mode the result is 0666 with the umask's bits taken out: 022 gives 0644 and 077
    // gives 0600. A key file given 0600 must end as 0600 even when the umask holds nothing back.
    const Case cases[] = {
        {"key file under a lax umask", 0, 0600, 0600},
        {"key file under the usual umask", 022, 0600, 0600},
        {"no mode, usual umask", 022, std::nullopt, 0644},
        {"no mode, strict umask", 077, std::nullopt, 0600},
        {"no mode, no umask", 0, std::nullopt, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path target = dir / "keys.json";
        // The previous file's mode must not carry over.
        write_file(target, "old");
        ::chmod(target.c_str(), 0666);
        // Set only once the old file is in place with 0666, so the mask bears on write_atomic_mode
        // alone. Declared last, the guard restores the old mask before the round's other objects
        // go.
        UmaskGuard guard(c.umask);
        ASSERT_TRUE(write_atomic_mode(target, "new", c.mode));
        EXPECT_EQ(mode_of(target), c.expected);
    }
}

TEST(WriteAtomicMode, SymlinkAtTargetIsReplacedAndItsTargetUntouched) {
    TempDir dir;
    write_file(dir / "elsewhere.txt", "keep me");
    fs::create_symlink(dir / "elsewhere.txt", dir / "pipeline.json");
    ASSERT_TRUE(write_atomic_mode(dir / "pipeline.json", "new", std::nullopt));
    // symlink_status does not follow links, so this shows that the name itself is now a file; a
    // write through the link would have left the link and changed elsewhere.txt.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "pipeline.json")));
    EXPECT_EQ(read_file(dir / "pipeline.json"), "new");
    EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep me");
}

TEST(WriteAtomicMode, FailedRenameKeepsTargetAndRemovesTemporaryFile) {
    TempDir dir;
    // A non-empty folder cannot be replaced by a file.
    fs::create_directories(dir / "pipeline.json" / "inside");
    // Renaming a file onto a folder fails with EISDIR, whose kind name is IsADirectory. By then
    // the temporary file has been written, so the failure path has to remove it.
    expect_io(write_atomic_mode(dir / "pipeline.json", "x", std::nullopt), "IsADirectory");
    EXPECT_TRUE(fs::is_directory(dir / "pipeline.json" / "inside"));
    EXPECT_FALSE(fs::exists(dir / ".pipeline.json.tmp"));
}

// --- open_regular_under and read_regular_under ---

TEST(ReadRegularUnder, RefusesWhatIsNotAPlainFile) {
    TempDir dir;
    write_file(dir / "real.json", "{}");
    fs::create_symlink(dir / "real.json", dir / "link.json");
    // A link to nothing must be refused as a link; an open that followed it would report NotFound
    // instead.
    fs::create_symlink(dir / "nowhere.json", dir / "dangling.json");
    fs::create_directory(dir / "folder.json");
    // Asserted because without the pipe its row below would meet a missing file.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);

    struct Case {
        const char* name;
        fs::path path;
        const char* text;
    };
    // The named pipe has no writer: a blocking open would hang here.
    const Case cases[] = {
        {"symbolic link", dir / "link.json", "symlink"},
        {"dangling symbolic link", dir / "dangling.json", "symlink"},
        {"folder", dir / "folder.json", "not_regular"},
        {"named pipe", dir / "pipe.json", "not_regular"},
        {"missing file", dir / "missing.json", "NotFound"},
        {"missing folder", dir / "missing" / "x.json", "NotFound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions must give the same refusal, so a caller can change from one to the other
        // without new error cases.
        expect_io(read_regular_under(c.path, kPipelineJsonCap, std::nullopt), c.text);
        expect_io(open_regular_under(c.path, std::nullopt), c.text);
    }
}

TEST(ReadRegularUnder, FileOfExactlyTheCapIsReadAndOneByteMoreIsTooLarge) {
    TempDir dir;
    // The cap is inclusive: kPipelineJsonCap bytes are read in full, one more is refused and not
    // cut short.
    std::string exact(kPipelineJsonCap, 'x');
    write_file(dir / "exact.json", exact);
    write_file(dir / "over.json", exact + "x");
    write_file(dir / "empty.json", "");

    Result<std::string> read = read_regular_under(dir / "exact.json", kPipelineJsonCap, std::nullopt);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, exact);
    expect_io(read_regular_under(dir / "over.json", kPipelineJsonCap, std::nullopt), "too_large");
    // An empty file is a successful read of an empty string, not an error.
    EXPECT_EQ(read_regular_under(dir / "empty.json", kPipelineJsonCap, std::nullopt).value(), "");
}

// With a root, the place the file really lies in must be inside that root. Without one, a link
// among the parent folders is followed and only a link as the last name is refused.
TEST(ReadRegularUnder, RootRefusesAFolderReachedThroughALinkLeavingIt) {
    TempDir dir;
    fs::path root = dir / "root";
    fs::create_directories(root / "rec");
    fs::create_directory(dir / "outside");
    write_file(root / "rec" / "summary.md", "inside");
    write_file(dir / "outside" / "summary.md", "outside");
    fs::create_directory_symlink(dir / "outside", root / "escape");

    struct Case {
        const char* name;
        fs::path path;
        std::optional<fs::path> root;
        const char* expected;  // content, or nullptr for a "symlink" refusal
    };
    // The sibling row guards against comparing paths as plain text: "outside" begins with "out"
    // yet is not inside it. The trailing slash row guards the other way, as the slash gives the
    // root an empty last component that must not count.
    const Case cases[] = {
        {"inside the root", root / "rec" / "summary.md", root, "inside"},
        {"root written with a trailing slash", root / "rec" / "summary.md", fs::path(root.string() + "/"), "inside"},
        {"root is the file's own folder", root / "rec" / "summary.md", root / "rec", "inside"},
        {"through a link out of the root", root / "escape" / "summary.md", root, nullptr},
        {"a sibling whose name extends the root's", dir / "outside" / "summary.md", dir / "out", nullptr},
        {"same file without a root", root / "escape" / "summary.md", std::nullopt, "outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> read = read_regular_under(c.path, kDocumentCap, c.root);
        if (c.expected) {
            ASSERT_TRUE(read) << read.error().display();
            EXPECT_EQ(*read, c.expected);
        } else {
            expect_io(read, "symlink");
        }
    }
}

TEST(OpenRegularUnder, HandsOverAnOpenCloseOnExecFileWithItsMetadata) {
    TempDir dir;
    write_file(dir / "audio.m4a", "0123456789");
    Result<OpenFile> file = open_regular_under(dir / "audio.m4a", dir.path());
    ASSERT_TRUE(file);
    EXPECT_TRUE(S_ISREG(file->metadata.st_mode));
    EXPECT_EQ(file->metadata.st_size, 10);
    // Close-on-exec keeps the descriptor from passing to programs the process starts.
    EXPECT_TRUE(::fcntl(file->fd.get(), F_GETFD) & FD_CLOEXEC);
    char buf[4];
    // Reading has to begin at the first byte, so the checks made while opening must not have moved
    // the file offset.
    EXPECT_EQ(::read(file->fd.get(), buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
}

// --- read_prefix ---

TEST(ReadPrefix, ReadsAtMostNBytes) {
    TempDir dir;
    write_file(dir / "short.md", "0123456789");
    write_file(dir / "long.md", std::string(10000, 'a') + "end");
    fs::create_symlink(dir / "short.md", dir / "link.md");

    struct Case {
        const char* name;
        fs::path path;
        std::size_t n;
        std::size_t expected_size;
    };
    // The 4096 is written out and not taken from kTitlePrefixBytes, so changing the constant fails
    // here. The long file has 10003 bytes, well past the cut.
    const Case cases[] = {
        {"shorter file read whole", dir / "short.md", kTitlePrefixBytes, 10},
        {"longer file cut at n", dir / "long.md", kTitlePrefixBytes, 4096},
        {"n of zero", dir / "short.md", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> read = read_prefix(c.path, c.n);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->size(), c.expected_size);
        EXPECT_EQ(*read, read_file(c.path).substr(0, c.expected_size));
    }
    // The link leads to short.md, which was read without trouble above, so the refusal is due to
    // the link alone.
    expect_io(read_prefix(dir / "link.md", kTitlePrefixBytes), "symlink");
}

}  // namespace
}  // namespace tolvarin::atomic
