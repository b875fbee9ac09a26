/*
 * Checks how template folders are filled with the files they lack. `seed_dir` asks a callback for
 * the text of a kind, `seed_missing` writes the built-in texts, and `seed_project` prefers the
 * root layer's usable files; each returns the kinds it wrote. Existing names are left alone,
 * dangling links included, and no temporary names may remain. Other tests swap the folder for a
 * link during seeding, run several seeders at once, and expect linked folders to be refused with
 * nothing written behind them.
 */
#include "pipeline/templates/template_seeding.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/templates/builtin_templates.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::templates {
namespace {

namespace fs = std::filesystem;
using Kinds = std::vector<RecordingType>;

// Sorted because directory iteration has no fixed order. Hidden entries are listed too, so
// comparing with the exact three names also catches a leftover temporary file.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SeedMissing, WritesBuiltInTextsIntoAFreshFolderWithItsParents) {
    test::TempDir dir;
    const fs::path folder = dir / "a" / "b" / ".templates";
    auto written = seed_missing(folder);
    ASSERT_TRUE(written.has_value()) << written.error().display();
    // The order is part of the check: kinds are reported as meeting, brainstorm, prompt.
    EXPECT_EQ(*written, (Kinds{RecordingType::Meeting, RecordingType::Brainstorm, RecordingType::Prompt}));
    for (RecordingType kind : kKinds) EXPECT_EQ(test::read_file(folder / file_name(kind)), builtin(kind));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"brainstorm.md", "meeting.md", "prompt.md"}));
}

TEST(SeedMissing, LeavesWhatExistsAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const fs::path folder = dir / ".templates";
    fs::create_directory(folder);
    test::write_file(folder / "brainstorm.md", "mine");
    // A dangling link is something the user put there too.
    fs::create_symlink(dir / "nowhere.md", folder / "prompt.md");

    auto written = seed_missing(folder);
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(*written, (Kinds{RecordingType::Meeting}));
    EXPECT_EQ(test::read_file(folder / "brainstorm.md"), "mine");
    // `is_symlink` looks at the link itself; `exists` would follow it to the missing target and
    // say false.
    EXPECT_TRUE(fs::is_symlink(folder / "prompt.md"));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"brainstorm.md", "meeting.md", "prompt.md"}));

    // With all three names taken, a second run succeeds and reports an empty list, so seeding can
    // be repeated without harm.
    auto again = seed_missing(folder);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
}

TEST(SeedMissing, ExistingBrainstormLeavesMeetingAndPrompt) {
    test::TempDir dir;
    fs::create_directory(dir / ".templates");
    test::write_file(dir / ".templates" / "brainstorm.md", "mine");
    auto written = seed_missing(dir / ".templates");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, (Kinds{RecordingType::Meeting, RecordingType::Prompt}));
}

TEST(SeedDir, RefusesFoldersItMustNotWriteInto) {
    struct Case {
        const char* name;
        void (*setup)(const fs::path& dir);
        AppError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"folder is a symbolic link",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_directory_symlink(d / "real", d / ".templates");
         },
         AppError::Kind::Template, "Template folder is a symbolic link"},
        {"folder is a file", [](const fs::path& d) { test::write_file(d / ".templates", "x"); },
         AppError::Kind::Template, "Template folder is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.setup(dir.path());
        auto written = seed_missing(dir / ".templates");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind(), c.kind);
        EXPECT_EQ(written.error().message(), c.message);
        // Matters for the link row, where a seeder that followed the link would have written into
        // `real`. In the file row `real` was never made, so this holds trivially.
        EXPECT_FALSE(fs::exists(dir / "real" / "meeting.md"));
    }
}

TEST(SeedDir, FolderThatCannotBeCreatedIsAnIoError) {
    test::TempDir dir;
    test::write_file(dir / "project", "a file where the project folder should be");
    auto written = seed_missing(dir / "project" / ".templates");
    ASSERT_FALSE(written.has_value());
    // A file in place of a parent folder gives an I/O error, unlike a file in place of
    // `.templates` itself, which gives a Template error.
    EXPECT_EQ(written.error(), AppError::io(IoKind::NotADirectory));
}

// The template folder swapped for a link to an outside folder while the
// seeder writes: the files still go into the folder it checked and opened,
// none outside.
TEST(SeedDir, AFolderSwappedForALinkMeanwhileGetsNothingOutside) {
    test::TempDir dir;
    const fs::path folder = dir / "Team" / ".templates";
    const fs::path outside = dir / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    bool swapped = false;
    auto seeded = seed_dir(folder, [&](RecordingType kind) {
        // `exchange` returns the old value, so only the first call swaps the folder. By then the
        // seeder has the folder open, and all three files must end up in `kept`, the renamed
        // original.
        if (!std::exchange(swapped, true)) {
            fs::rename(folder, dir / "Team" / "kept");
            fs::create_directory_symlink(outside, folder);
        }
        return std::string(builtin(kind));
    });
    ASSERT_TRUE(seeded.has_value()) << seeded.error().display();
    EXPECT_EQ(seeded->size(), 3u);
    EXPECT_TRUE(names_in(outside).empty());
    EXPECT_EQ(names_in(dir / "Team" / "kept"), (std::vector<std::string>{"brainstorm.md", "meeting.md", "prompt.md"}));
}

TEST(SeedDir, ConcurrentSeedersWriteEachFileOnce) {
    constexpr int kSeeders = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        const fs::path folder = dir / "Inbox" / ".templates";
        // One slot per thread, sized beforehand, so the threads write without a lock; the main
        // thread reads the slots only after joining them all.
        std::vector<Kinds> written(kSeeders);
        std::vector<std::string> errors(kSeeders);  // empty: that seeder succeeded
        // Holds the threads back until all have been started, so that their seeding overlaps as
        // much as possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kSeeders; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                // Each seeder writes its own text, so a file's content shows who wrote it.
                auto r = seed_dir(folder, [i](RecordingType kind) {
                    return "seeder " + std::to_string(i) + " " + std::string(file_name(kind));
                });
                if (r) {
                    written[i] = *r;
                } else {
                    errors[i] = r.error().display();
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();

        std::map<RecordingType, int> writer_of;
        for (int i = 0; i < kSeeders; ++i) {
            // Losing the race for a file is no error; the loser just leaves that kind out of its
            // result.
            EXPECT_EQ(errors[i], "");
            for (RecordingType kind : written[i]) {
                EXPECT_EQ(writer_of.count(kind), 0u) << "written twice";
                writer_of[kind] = i;
            }
        }
        ASSERT_EQ(writer_of.size(), 3u);
        for (auto [kind, i] : writer_of) {
            // The seeder that reported a kind must also be the one whose text is there: if seeder
            // 2 reports the meeting kind, `meeting.md` must read "seeder 2 meeting.md".
            EXPECT_EQ(test::read_file(folder / file_name(kind)),
                      "seeder " + std::to_string(i) + " " + std::string(file_name(kind)));
        }
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"brainstorm.md", "meeting.md", "prompt.md"}));
    }
}

TEST(SeedProject, CopiesTheRootLayerAndFallsBackToBuiltIn) {
    test::TempDir dir;
    fs::create_directory(dir / ".templates");
    test::write_file(dir / ".templates" / "meeting.md", "our meeting format\n");
    test::write_file(dir / ".templates" / "brainstorm.md", "   \n");  // blank: unusable
    // Each kind takes a different path: the meeting text is copied from the root, the blank
    // brainstorm file is passed over, and the prompt has no root file. A blank file is an error
    // when read, but here the built-in text replaces it.
    auto written = seed_project(dir.path(), "Inbox");
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(written->size(), 3u);
    const fs::path layer = dir / "Inbox" / ".templates";
    EXPECT_EQ(test::read_file(layer / "meeting.md"), "our meeting format\n");
    EXPECT_EQ(test::read_file(layer / "brainstorm.md"), builtin(RecordingType::Brainstorm));
    EXPECT_EQ(test::read_file(layer / "prompt.md"), builtin(RecordingType::Prompt));
}

TEST(SeedProject, NewFilesGetTheUsualPermissions) {
    test::TempDir dir;
    // The mask belongs to the whole process. It is fixed so that the result does not depend on the
    // environment, and restored before the first ASSERT, which could leave the test early. Mode
    // 0666 under mask 022 gives 0644.
    const mode_t old = ::umask(022);
    auto written = seed_project(dir.path(), "Inbox");
    ::umask(old);
    ASSERT_TRUE(written.has_value());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Inbox" / ".templates" / "meeting.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);  // the temporary name is gone
}

// A project that is a link to a folder outside the library, as a swap
// leaves it between a recording's start making the project and seeding it:
// the seeding is refused and nothing is made outside.
TEST(SeedProject, AProjectThatIsALinkGetsNoTemplatesOutside) {
    test::TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(dir / "library");
    (void)test::user_notes_in(outside);
    fs::create_directory_symlink(outside, dir / "library" / "Inbox");
    // Taken before seeding, so that anything added, even an empty `.templates`, shows up as a
    // difference.
    const auto before = test::tree_of(outside);

    auto written = seed_project(dir / "library", "Inbox");
    EXPECT_FALSE(written.has_value());
    if (!written) {
        // A linked project is reported as an I/O error, not as the Template error that a linked
        // `.templates` folder gives.
        EXPECT_EQ(written.error(), AppError::io("symlink"));
    }
    EXPECT_EQ(test::tree_of(outside), before);
}

}  // namespace
}  // namespace tolvarin::templates
