#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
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

// Links, second names of an outside file, and a recording folder swapped
// for a link while the user picks the area: the shot is written, named and
// listed in the recording's folder or refused, never outside.
TEST(LibraryLinks, AScreenshotIsSavedInItsRecordingOrRefusedNeverOutside) {
    enum class Plant { Link, SecondName, SwapDuringTheCapture, LinkAgainAndAgain };
    struct Case {
        const char* name;
        Plant plant;
    };
    const Case cases[] = {
        {"a link at the pending picture's name", Plant::Link},
        {"a second name of the outside file at the pending picture's name", Plant::SecondName},
        {"the recording folder swapped for a link during the capture", Plant::SwapDuringTheCapture},
        {"a link made again and again at the pending picture's name", Plant::LinkAgainAndAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running r;
        const fs::path pending = r.folder / "pending-shot.png";
        if (c.plant == Plant::Link) fs::create_symlink(r.victim, pending);
        if (c.plant == Plant::SecondName) fs::create_hard_link(r.victim, pending);
        const auto before = test::tree_of(r.outside);

        Result<std::optional<ScreenshotTaken>> shot = fail(AppError(AppError::Kind::NotRecording));
        {
            std::optional<test::LinkPlanter> planter;
            if (c.plant == Plant::LinkAgainAndAgain) planter.emplace(pending, r.victim);
            shot = r.f.core->take_screenshot_with([&](const fs::path& path) {
                // The user takes a moment to pick the area.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (c.plant == Plant::SwapDuringTheCapture) test::swap_for_link(r.folder, r.outside / r.folder.filename());
                return capture_picture(path);
            });
        }

        EXPECT_EQ(test::tree_of(r.outside), before);
        const fs::path recorded =
            c.plant == Plant::SwapDuringTheCapture ? fs::path(r.folder.string() + ".aside") : r.folder;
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

// A discard removes the recording's folder through its opened project
// folder: a project or recording folder swapped for a link removes nothing
// outside.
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

        (void)r.f.core->discard();
        EXPECT_FALSE(r.f.core->status().recording);
        EXPECT_EQ(test::tree_of(r.outside), before);
    }
}

}  // namespace
}  // namespace tolvarin
