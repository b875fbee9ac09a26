/*
 * Checks that `migrate_legacy` moves a root's `templates` folder to `.templates` only when the old
 * name is a real folder and nothing, not even a dangling link, holds the new one. Each table row
 * builds a fresh root, migrates once, then compares the returned flag with where the old note is
 * found. A root that does not exist counts as nothing to move, not as an error.
 */
#include "pipeline/templates/legacy_templates.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::templates {
namespace {

namespace fs = std::filesystem;

TEST(MigrateLegacy, MovesOnlyARealOldFolderWhileTheNewOneIsMissing) {
    struct Case {
        const char* name;
        // A plain function pointer, so a row's lambda can capture nothing and has to build
        // everything from `root`.
        void (*setup)(const fs::path& root);
        bool moved;
        const char* old_file_after;  // where meeting.md of the old folder is afterwards, or nullptr
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, false, nullptr},
        {"only the old folder",
         [](const fs::path& r) {
             fs::create_directory(r / "templates");
             test::write_file(r / "templates" / "meeting.md", "old");
         },
         true, ".templates/meeting.md"},
        {"both folders",
         [](const fs::path& r) {
             fs::create_directory(r / "templates");
             test::write_file(r / "templates" / "meeting.md", "old");
             fs::create_directory(r / ".templates");
         },
         false, "templates/meeting.md"},
        {"new name taken by a dangling link",
         [](const fs::path& r) {
             fs::create_directory(r / "templates");
             test::write_file(r / "templates" / "meeting.md", "old");
             // `fs::exists` follows links and would report this name as free; the row needs the
             // link itself to count as taken.
             fs::create_symlink(r / "nowhere", r / ".templates");
         },
         false, "templates/meeting.md"},
        {"old name is a link to a folder",
         [](const fs::path& r) {
             fs::create_directory(r / "real");
             test::write_file(r / "real" / "meeting.md", "old");
             fs::create_directory_symlink(r / "real", r / "templates");
         },
         false, "real/meeting.md"},
        {"old name is a file", [](const fs::path& r) { test::write_file(r / "templates", "x"); }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.setup(dir.path());
        auto moved = migrate_legacy(dir.path());
        ASSERT_TRUE(moved.has_value()) << moved.error().display();
        EXPECT_EQ(*moved, c.moved);
        // Rows with nullptr set up no `meeting.md`, so only the flag is compared for them.
        if (c.old_file_after) {
            EXPECT_EQ(test::read_file(dir / c.old_file_after), "old");
        }
        if (c.moved) {
            EXPECT_FALSE(fs::exists(dir / "templates"));
        }
    }
}

TEST(MigrateLegacy, MissingRootDoesNothing) {
    test::TempDir dir;
    auto moved = migrate_legacy(dir / "not-there");
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(*moved);
}

}  // namespace
}  // namespace tolvarin::templates
