/*
 * A folder counts as archived when it holds a regular file named archive.json, and these tests
 * hold set_archived and is_archived to that rule. Archiving writes the date once, unarchiving
 * removes the marker, and the query goes by the kind of entry, not by its contents. Links get
 * special care, since following one would touch something outside the folder. Each test works in
 * temporary folders of its own.
 */
#include "core/storage/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.h"

namespace tolvarin::archive {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The single-digit fields show the zero padding, as 9, 7, 3 must become 09:07:03. The trailing 500
// must not show up in the file.
const LocalDateTime kFirst{2024, 3, 5, 9, 7, 3, 500};
// Differs from kFirst in both date and time, so a rewritten marker would be noticed.
const LocalDateTime kLater{2025, 1, 2, 10, 0, 0, 0};

TEST(Archive, ArchivingWritesTheDateAndKeepsTheFirstOne) {
    TempDir dir;
    ASSERT_TRUE(set_archived(dir.path(), true, kFirst));
    const char* expected = "{\n  \"archivedAt\": \"2024-03-05T09:07:03\"\n}";
    EXPECT_EQ(read_file(dir / "archive.json"), expected);
    EXPECT_TRUE(is_archived(dir.path()));

    // Archiving twice is a success, not an error, but the first date stays.
    ASSERT_TRUE(set_archived(dir.path(), true, kLater));
    EXPECT_EQ(read_file(dir / "archive.json"), expected);
}

TEST(Archive, OnlyARegularFileMarksTheFolder) {
    struct Case {
        const char* name;
        // A plain function pointer will do because these lambdas capture nothing; both folders
        // come in as arguments.
        void (*make)(const fs::path& folder, const fs::path& elsewhere);
        bool archived;
    };
    const Case cases[] = {
        {"no marker", [](const fs::path&, const fs::path&) {}, false},
        {"empty file", [](const fs::path& f, const fs::path&) { write_file(f / "archive.json", ""); }, true},
        {"damaged file", [](const fs::path& f, const fs::path&) { write_file(f / "archive.json", "{nope"); }, true},
        {"folder of that name", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "archive.json"); },
         false},
        {"link to a marker",
         [](const fs::path& f, const fs::path& e) { fs::create_symlink(e / "archive.json", f / "archive.json"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "folder");
        // This is the target of the link row. Without it the link would dangle, and a check that
        // wrongly follows links would answer false as well.
        write_file(dir / "archive.json", "{}");
        c.make(dir / "folder", dir.path());
        EXPECT_EQ(is_archived(dir / "folder"), c.archived);
    }
    TempDir dir;
    EXPECT_FALSE(is_archived(dir / "missing folder"));
}

TEST(Archive, UnarchivingRemovesFileOrLinkAndLeavesAFolder) {
    TempDir dir;
    write_file(dir / "elsewhere.json", "keep");
    struct Case {
        const char* name;
        // Unlike the table above this needs std::function, because the link row captures dir.
        std::function<void(const fs::path&)> make;
        bool marker_left;
    };
    const Case cases[] = {
        {"not archived", [](const fs::path&) {}, false},
        {"marker file", [](const fs::path& f) { write_file(f / "archive.json", "{}"); }, false},
        {"link of that name", [&](const fs::path& f) { fs::create_symlink(dir / "elsewhere.json", f / "archive.json"); },
         false},
        {"folder of that name", [](const fs::path& f) { fs::create_directory(f / "archive.json"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so the names in the table must differ.
        fs::path folder = dir / c.name;
        fs::create_directory(folder);
        c.make(folder);
        // Success is expected even where there is nothing to remove, or where a folder of that
        // name stays in place.
        ASSERT_TRUE(set_archived(folder, false, kFirst));
        // symlink_status looks at the entry itself, so a link left behind would count even if its
        // target were gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / "archive.json")), c.marker_left);
        EXPECT_FALSE(is_archived(folder));
    }
    // Only the link may go, never the file it points to.
    EXPECT_EQ(read_file(dir / "elsewhere.json"), "keep");
}

TEST(Archive, ArchivingAMissingOrLinkedFolderFailsAndWritesNothing) {
    TempDir dir;
    Result<void> r = set_archived(dir / "gone", true, kFirst);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "io_error");
    EXPECT_EQ(r.error().message(), "NotFound");

    fs::create_directory(dir / "other");
    fs::create_directory_symlink(dir / "other", dir / "link");
    r = set_archived(dir / "link", true, kFirst);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "symlink");
    // A write through the link would land in the target folder, so that is the place to look.
    EXPECT_FALSE(fs::exists(dir / "other" / "archive.json"));
}

}  // namespace
}  // namespace tolvarin::archive
