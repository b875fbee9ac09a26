/*
 * Checks the pieces needed to start a local engine: making a random key, holding it in a private
 * file for as long as its owner lives, and finding the llama-server program. The key file tests
 * work in a temporary folder and end the owner's scope to see what happens to the file. The engine
 * tests build small folder trees and compare the path found, or nullopt, with the expected one;
 * the last test uses the test program's own folder instead.
 */
#include "pipeline/local/key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "pipeline/local/find_engine.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline::local {
namespace {

namespace fs = std::filesystem;

// Each hex digit carries 4 bits, so 48 digits hold 192 bits.
TEST(MakeKey, FortyEightLowerCaseHexDigitsFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> key = make_key();
        // make_key can come back empty, so this has to hold before the key is dereferenced.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->size(), 48u);
        EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
        seen.insert(*key);
    }
    // A set drops duplicates, so a single repeated key would leave 19 or fewer.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(KeyFile, PrivateFileWithTheKeyOnlyUntilDropped) {
    test::TempDir dir;
    // Kept outside the block so the name can still be checked after the owner is gone.
    fs::path path;
    {
        auto file = KeyFile::create(dir.path(), "0123abcd");
        ASSERT_TRUE(file.has_value()) << file.error().display();
        path = file->path();
        EXPECT_EQ(path.parent_path(), dir.path());
        // The process id keeps processes apart; what follows the last dash differs between files
        // of one process.
        EXPECT_TRUE(path.filename().string().starts_with(".writer-key-" + std::to_string(getpid()) + "-"))
            << path;
        EXPECT_EQ(test::read_file(path), "0123abcd");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
        // writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Moving hands the file over without removing it.
        KeyFile moved = std::move(*file);
        EXPECT_TRUE(fs::exists(path));
    }
    // Both the moved-to and the moved-from object have been destroyed by now; the first removes
    // the file.
    EXPECT_FALSE(fs::exists(path));
}

// Both owners are alive at once and share the same process id prefix, so a name built from that
// alone would collide.
TEST(KeyFile, TwoWritersOfOneProcessGetTheirOwnFiles) {
    test::TempDir dir;
    auto a = KeyFile::create(dir.path(), "a");
    auto b = KeyFile::create(dir.path(), "b");
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(test::read_file(a->path()), "a");
    EXPECT_EQ(test::read_file(b->path()), "b");
}

TEST(KeyFile, DroppingLeavesAFileSomeoneElsePutUnderTheName) {
    test::TempDir dir;
    fs::path path;
    {
        auto file = KeyFile::create(dir.path(), "ours");
        ASSERT_TRUE(file.has_value()) << file.error().display();
        path = file->path();
        test::write_file(dir / "theirs", "theirs");
        // rename replaces the file under that name with a different one, so the path alone cannot
        // tell the owner whether the file is still its own.
        fs::rename(dir / "theirs", path);
    }
    EXPECT_EQ(test::read_file(path), "theirs");
}

TEST(KeyFile, MissingFolderIsAnIoError) {
    test::TempDir dir;
    // The folder is not created on demand; the caller has to provide it.
    auto file = KeyFile::create(dir / "missing", "k");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code(), "io_error");
    EXPECT_EQ(file.error().message(), "NotFound");
}

TEST(FindEngine, LlamaServerBesideTheExecutable) {
    test::TempDir dir;
    fs::create_directories(dir / "with");
    test::write_file(dir / "with" / "llama-server", "");
    fs::create_directories(dir / "linked");
    fs::create_symlink(dir / "with" / "llama-server", dir / "linked" / "llama-server");
    fs::create_directories(dir / "dangling");
    fs::create_symlink(dir / "nowhere", dir / "dangling" / "llama-server");
    fs::create_directories(dir / "folder" / "llama-server");
    fs::create_directories(dir / "without");
    struct Case {
        const char* name;
        fs::path executable;
        std::optional<fs::path> engine;
    };
    // No row creates the tolvarin executable, so the lookup works from its path alone. A link to a
    // regular file is returned as the link's own path, not its target.
    const Case cases[] = {
        {"regular file", dir / "with" / "tolvarin", dir / "with" / "llama-server"},
        {"link to one", dir / "linked" / "tolvarin", dir / "linked" / "llama-server"},
        {"dangling link", dir / "dangling" / "tolvarin", std::nullopt},
        {"a folder", dir / "folder" / "tolvarin", std::nullopt},
        {"missing", dir / "without" / "tolvarin", std::nullopt},
        {"no parent", "tolvarin", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine_beside(c.executable), c.engine);
    }
}

TEST(FindEngine, InstalledProgramsKeepItUnderLibexec) {
    test::TempDir dir;
    fs::create_directories(dir / "usr" / "bin");
    fs::create_directories(dir / "usr" / "libexec" / "tolvarin");
    test::write_file(dir / "usr" / "libexec" / "tolvarin" / "llama-server", "");
    fs::create_directories(dir / "bare" / "bin");
    struct Case {
        const char* name;
        fs::path executable;
        std::optional<fs::path> engine;
    };
    // The engine is sought from the folder above the executable's: usr/bin/tolvarin leads to
    // usr/libexec/tolvarin/llama-server. For "/tolvarin" the parent is the root, which is its own
    // parent.
    const Case cases[] = {
        {"installed beside its libexec", dir / "usr" / "bin" / "tolvarin",
         dir / "usr" / "libexec" / "tolvarin" / "llama-server"},
        {"a prefix without the engine", dir / "bare" / "bin" / "tolvarin", std::nullopt},
        {"at the file system's root", "/tolvarin", std::nullopt},
        {"no parent", "tolvarin", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installed_engine(c.executable), c.engine);
    }
}

TEST(FindEngine, LooksBesideTheRunningProgram) {
    const fs::path engine = fs::read_symlink("/proc/self/exe").parent_path() / "llama-server";
    // Without this skip the test would overwrite an engine already there and then delete it.
    if (fs::exists(engine)) GTEST_SKIP() << "an engine already sits beside the test program";
    EXPECT_EQ(find_engine(), std::nullopt);
    test::write_file(engine, "");
    EXPECT_EQ(find_engine(), engine);
    // Left in place, the file would make the next run skip this test.
    fs::remove(engine);
}

}  // namespace
}  // namespace tolvarin::pipeline::local
