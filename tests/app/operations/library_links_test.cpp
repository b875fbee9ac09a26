#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "core/storage/recording_folders.h"
#include "recording/screenshots/screen_capture.h"
#include "support/link_races.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using test::CoreFixture;

// A recording running in the project Clients, and outside the library a
// folder holding the program's own names (a recording folder of the same
// name with its files, and the user's notes) that a swap puts in place of
// the project or the recording folder.
struct Running {
    CoreFixture f;
    fs::path project;
    fs::path folder;
    fs::path outside;
    fs::path victim;

    Running() {
        f.make();
        EXPECT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
        project = f.root() / "Clients";
        folder = project / *f.core->status().dir;
        outside = f.dir / "outside";
        victim = test::user_notes_in(outside);
        fs::create_directories(outside / folder.filename());
        test::write_file(outside / folder.filename() / "audio.m4a.partial", "another recording");
        test::write_file(outside / folder.filename() / "screenshots.json", "[]");
        test::write_file(outside / "pending-shot.png", "another picture");
    }
};

// A small picture, written as a screen capture writes the one it grabbed.
Result<bool> capture_picture(const fs::path& path) {
    screenshots::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
    TRY(screenshots::write_grabbed(image, path));
    return true;
}

// Links, second names of an outside file, and the recording or the project
// folder swapped for a link before or while the user picks the area: the
// shot is written, named and listed in the recording's folder or refused,
// never outside.
TEST(LibraryLinks, AScreenshotIsSavedInItsRecordingOrRefusedNeverOutside) {
    enum class Plant {
        Link,
        SecondName,
        SwapDuringTheCapture,
        LinkAgainAndAgain,
        ProjectSwapBeforeTheShot,
        ProjectSwapDuringTheCapture,
        ProjectSwapAgainAndAgain,
    };
    struct Case {
        const char* name;
        Plant plant;
    };
    const Case cases[] = {
        {"a link at the pending picture's name", Plant::Link},
        {"a second name of the outside file at the pending picture's name", Plant::SecondName},
        {"the recording folder swapped for a link during the capture", Plant::SwapDuringTheCapture},
        {"a link made again and again at the pending picture's name", Plant::LinkAgainAndAgain},
        {"the project swapped for a link before the shot", Plant::ProjectSwapBeforeTheShot},
        {"the project swapped for a link during the capture", Plant::ProjectSwapDuringTheCapture},
        {"the project swapped for a link again and again during the shot", Plant::ProjectSwapAgainAndAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running r;
        const fs::path pending = r.folder / "pending-shot.png";
        if (c.plant == Plant::Link) fs::create_symlink(r.victim, pending);
        if (c.plant == Plant::SecondName) fs::create_hard_link(r.victim, pending);
        if (c.plant == Plant::ProjectSwapBeforeTheShot) test::swap_for_link(r.project, r.outside);
        const auto before = test::tree_of(r.outside);

        Result<std::optional<ScreenshotTaken>> shot = fail(AppError(AppError::Kind::NotRecording));
        {
            std::optional<test::LinkPlanter> planter;
            if (c.plant == Plant::LinkAgainAndAgain) planter.emplace(pending, r.victim);
            std::optional<test::FolderSwapper> swapper;
            if (c.plant == Plant::ProjectSwapAgainAndAgain) {
                swapper.emplace(r.project, r.outside);
                ASSERT_TRUE(swapper->wait_for_swap());
            }
            shot = r.f.core->take_screenshot_with([&](const fs::path& path) {
                // The user takes a moment to pick the area.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (c.plant == Plant::SwapDuringTheCapture) test::swap_for_link(r.folder, r.outside / r.folder.filename());
                if (c.plant == Plant::ProjectSwapDuringTheCapture) test::swap_for_link(r.project, r.outside);
                return capture_picture(path);
            });
        }

        EXPECT_EQ(test::tree_of(r.outside), before);
        fs::path recorded = r.folder;
        if (c.plant == Plant::SwapDuringTheCapture) recorded = r.folder.string() + ".aside";
        if (c.plant == Plant::ProjectSwapBeforeTheShot || c.plant == Plant::ProjectSwapDuringTheCapture) {
            recorded = fs::path(r.project.string() + ".aside") / r.folder.filename();
        }
        if (!shot) {
            EXPECT_EQ(c.plant, Plant::LinkAgainAndAgain) << shot.error().display();
            continue;
        }
        EXPECT_TRUE(shot->has_value());
        if (!shot->has_value()) continue;
        const fs::path saved = recorded / (*shot)->file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved)));
        EXPECT_EQ(screenshots::read_png(saved).value_or(screenshots::RgbaImage{}).width, 2u);
        EXPECT_NE(test::read_file(recorded / "screenshots.json").find((*shot)->file), std::string::npos);
    }
}

// A discard removes the recording's folder through the project folder its
// start opened: a project or recording folder swapped for a link removes
// nothing outside, and the recording goes from the project where it is.
TEST(LibraryLinks, ADiscardRemovesNothingOutsideTheLibrary) {
    struct Case {
        const char* name;
        bool project;  // else the recording folder is swapped
    };
    const Case cases[] = {
        {"the project folder swapped for a link", true},
        {"the recording folder swapped for a link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running r;
        const auto before = test::tree_of(r.outside);
        if (c.project) test::swap_for_link(r.project, r.outside);
        if (!c.project) test::swap_for_link(r.folder, r.outside / r.folder.filename());

        const auto discarded = r.f.core->discard();
        EXPECT_TRUE(discarded.has_value()) << discarded.error().display();
        EXPECT_FALSE(r.f.core->status().recording);
        EXPECT_EQ(test::tree_of(r.outside), before);
        if (c.project) {
            EXPECT_FALSE(fs::exists(fs::path(r.project.string() + ".aside") / r.folder.filename()));
        }
    }
}

// A recording started while its project is a link to a folder outside the
// library, or is swapped for one again and again, a project the start makes
// itself included: each start records into the library or is refused, and
// nothing outside is created, changed or removed. The folder outside holds a
// recording folder of every minute the starts take, as another library would.
// How many starts record depends on when the swaps come, so each start is
// checked for what it did, never their number.
TEST(LibraryLinks, ARecordingStartsInTheLibraryOrIsRefusedNeverOutside) {
    enum class Swap { BeforeTheStart, AgainAndAgain, NewProjectAgainAndAgain };
    struct Case {
        const char* name;
        Swap swap;
    };
    const Case cases[] = {
        {"the project swapped for a link before the start", Swap::BeforeTheStart},
        {"the project swapped for a link again and again while recordings start", Swap::AgainAndAgain},
        {"a project the start makes swapped for a link again and again", Swap::NewProjectAgainAndAgain},
    };
    // Each start in a minute of its own.
    constexpr int kStarts = 30;
    const auto minute = [](int i) {
        return LocalDateTime{.year = 2025, .month = 3, .day = 14, .hour = 9 + i / 60, .minute = i % 60};
    };
    // What a start says when the project is a link as it opens it; or, when
    // the swap moved the folder away (or took away the empty one the start
    // had just made) between the start's look and its open, that the folder
    // is not there.
    const AppError link_refusal = AppError::io("Project folder is a symbolic link");
    const AppError gone = AppError::from_errno(ENOENT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        const fs::path outside = f.dir / "outside";
        (void)test::user_notes_in(outside);
        for (int i = 0; i < kStarts; ++i) {
            const fs::path other = outside / storage::folder_name(minute(i));
            fs::create_directory(other);
            test::write_file(other / "audio.m4a.partial", "another recording");
        }
        const auto before = test::tree_of(outside);

        // The recordings made: their project and folder.
        std::vector<std::pair<std::string, std::string>> recorded;
        if (c.swap == Swap::BeforeTheStart) {
            ASSERT_TRUE(f.core->create_project("Clients").has_value());
            test::swap_for_link(f.root() / "Clients", outside);
            const auto started = f.core->start_with("Clients", RecordingType::Meeting);
            EXPECT_FALSE(started.has_value());
            if (!started) {
                EXPECT_EQ(started.error(), link_refusal);
            }
        } else {
            std::optional<test::FolderSwapper> whole;
            if (c.swap == Swap::AgainAndAgain) {
                ASSERT_TRUE(f.core->create_project("Clients").has_value());
                whole.emplace(f.root() / "Clients", outside);
                // The starts meet a project that a link has taken already.
                ASSERT_TRUE(whole->wait_for_swap());
            }
            for (int i = 0; i < kStarts; ++i) {
                f.fake.clock->set(minute(i));
                const std::string project = whole ? "Clients" : "New " + std::to_string(i);
                SCOPED_TRACE(project + " at minute " + std::to_string(i));
                std::optional<test::FolderSwapper> round;
                if (!whole) {
                    // The start meets a name that a link has taken already.
                    round.emplace(f.root() / project, outside);
                    ASSERT_TRUE(round->wait_for_swap());
                }
                const auto started = f.core->start_with(project, RecordingType::Meeting);
                if (!started) {
                    EXPECT_TRUE(started.error() == link_refusal || started.error() == gone)
                        << started.error().display();
                    EXPECT_FALSE(f.core->status().recording);
                    continue;
                }
                recorded.emplace_back(project, f.core->status().dir.value_or(""));
                EXPECT_TRUE(f.core->stop().has_value());
            }
        }

        EXPECT_EQ(test::tree_of(outside), before);
        for (const auto& [project, folder] : recorded) {
            SCOPED_TRACE(project + "/" + folder);
            // The swap may have held the project aside when the start made
            // or opened it, and leave it there when the start's folder keeps
            // it from putting it back.
            const fs::path in_place = f.root() / project / folder / "audio.m4a";
            const fs::path aside = f.root() / (project + ".aside") / folder / "audio.m4a";
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(in_place)) ||
                        fs::is_regular_file(fs::symlink_status(aside)));
        }
    }
}

}  // namespace
}  // namespace tolvarin
