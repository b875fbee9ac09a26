#include "core/storage/library_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;

TEST(ValidateRoot, RefusesRelativeRoot) {
    for (const char* root : {"library", "./library", ""}) {
        SCOPED_TRACE(root);
        const Result<fs::path> r = validate_root(root);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "invalid_root");
        EXPECT_EQ(r.error().message(), "Root must be an absolute path");
    }
}

TEST(ValidateRoot, CreatesNestedFoldersAndAnswersCanonicalForm) {
    test::TempDir tmp;
    const Result<fs::path> r = validate_root(tmp / "a" / "b" / ".." / "c" / "Tolvarin");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, tmp / "a" / "c" / "Tolvarin");
    EXPECT_TRUE(fs::is_directory(*r));

    // An existing root is fine and comes back the same.
    const Result<fs::path> again = validate_root(tmp / "a" / "c" / "Tolvarin");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *r);
}

TEST(ValidateRoot, ResolvesSymbolicLinks) {
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    const Result<fs::path> r = validate_root(tmp / "link" / "Tolvarin");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, tmp / "real" / "Tolvarin");
}

TEST(ValidateRoot, FileInTheWayIsASystemError) {
    test::TempDir tmp;
    test::write_file(tmp / "file", "x");
    struct Case {
        const char* name;
        fs::path root;
        const char* message;
    };
    const Case cases[] = {
        {"root is a file", tmp / "file", "AlreadyExists"},
        {"parent is a file", tmp / "file" / "Tolvarin", "NotADirectory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<fs::path> r = validate_root(c.root);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "io_error");
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(PlainPath, LeavesLinuxPathsAlone) {
    EXPECT_EQ(plain_path("/home/a/Documents/Tolvarin"), fs::path("/home/a/Documents/Tolvarin"));
    EXPECT_EQ(plain_path("relative/x"), fs::path("relative/x"));
}

TEST(CanonicalLenient, ResolvesExistingStartAndKeepsMissingTail) {
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    struct Case {
        const char* name;
        fs::path input;
        fs::path expected;
    };
    const Case cases[] = {
        {"existing folder", tmp / "real", tmp / "real"},
        {"through a symlink", tmp / "link", tmp / "real"},
        {"missing tail behind a symlink", tmp / "link" / "Watch" / "Inbox", tmp / "real" / "Watch" / "Inbox"},
        {"dot-dot inside the existing part", tmp / "real" / ".." / "link" / "new", tmp / "real" / "new"},
        {"trailing separator on a missing tail", tmp / "link" / "new" / "", tmp / "real" / "new"},
        {"dot-dot in the missing tail stays as given", tmp / "link" / "missing" / "..",
         tmp / "link" / "missing" / ".."},
        {"relative missing path stays as given", "no/such/place", "no/such/place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonical_lenient(c.input), c.expected);
    }
}

TEST(CanonicalLenient, DanglingLinkCountsAsExisting) {
    test::TempDir tmp;
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    // The link exists but cannot be resolved, so it is kept as it is.
    EXPECT_EQ(canonical_lenient(tmp / "dangling" / "x"), tmp / "dangling" / "x");
}

}  // namespace
}  // namespace tolvarin::storage
