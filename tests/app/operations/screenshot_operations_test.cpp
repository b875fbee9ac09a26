/*
 * Checks how the core takes and lists screenshots, with a callback standing in for the screen
 * capture. The core hands the callback a path; true means an image was written there, false means
 * the user cancelled, and an error is passed on. The caller gets a result around an optional: an
 * error, nothing taken, or the saved shot. Taking a shot needs a running recording, which the
 * Recording helper provides, while listing works on any real recording folder.
 */
#include <atomic>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "recording/screenshots/screenshot_list.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using test::CoreFixture;

// A capture that writes a small file where it is told to.
Result<bool> write_image(const fs::path& path) {
    test::write_file(path, "png bytes");
    return true;
}

// A core with a recording running in "Clients" for the lifetime of the object. The constructor
// uses EXPECT because the ASSERT macros cannot be used in a constructor.
struct Recording {
    CoreFixture f;
    fs::path folder;
    Recording() {
        f.make();
        EXPECT_TRUE(f.core->start_with("Clients", RecordingType::Meeting).has_value());
        // The status holds only the folder name, so the full path is put together from the root
        // and the project.
        folder = f.root() / "Clients" / *f.core->status().dir;
    }
    // The destructor body runs before the members are destroyed, so the core still exists when the
    // recording is discarded.
    ~Recording() { (void)f.core->discard(); }
};

TEST(ScreenshotOperations, WithoutARecordingNothingIsTouched) {
    CoreFixture f;
    f.make();
    bool called = false;
    // The callback records that it ran. The refusal has to come before the capture, so that nobody
    // is asked to pick a screen area for nothing.
    auto result = f.core->take_screenshot_with([&](const fs::path&) -> Result<bool> {
        called = true;
        return true;
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::NotRecording);
    EXPECT_FALSE(called);
}

TEST(ScreenshotOperations, AShotIsSavedNamedByItsOffsetAndListed) {
    Recording r;
    auto first = r.f.core->take_screenshot_with(write_image);
    auto second = r.f.core->take_screenshot_with(write_image);
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Both layers are checked: the outer one for an error, the inner one for an empty answer,
    // which a cancelled or turned-away request gives.
    ASSERT_TRUE(first->has_value() && second->has_value());
    const ScreenshotTaken& a = **first;
    const ScreenshotTaken& b = **second;
    EXPECT_EQ(a.project, "Clients");
    EXPECT_EQ(a.folder, r.folder.filename().string());
    EXPECT_EQ(a.file, screenshots::file_name(a.offset_ms));
    // Within the same second the second shot takes the next free name.
    const bool same_second = a.offset_ms / 1000 == b.offset_ms / 1000;
    // The two shots may or may not fall in the same second, so the expected name is worked out
    // from the offsets. If they do, "shot-00m01s.png" loses its last four characters and becomes
    // "shot-00m01s-2.png".
    const std::string stem = screenshots::file_name(b.offset_ms);
    EXPECT_EQ(b.file, same_second ? stem.substr(0, stem.size() - 4) + "-2.png" : stem);
    EXPECT_EQ(b.path, r.folder / b.file);
    // The working file of the capture must be gone once the shot has its final name.
    EXPECT_FALSE(fs::exists(r.folder / "pending-shot.png"));

    auto listed = r.f.core->list_screenshots("clients", a.folder);
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].file, a.file);
    EXPECT_EQ((*listed)[1].file, b.file);
}

TEST(ScreenshotOperations, CancelAndFailureLeaveNothingListed) {
    Recording r;
    // No error kind stands for the cancelled case, where the call succeeds but carries no shot.
    struct Case {
        const char* name;
        AppCore::ScreenshotCapture capture;
        std::optional<Kind> error;
    };
    const std::vector<Case> cases = {
        {"cancelled after writing a partial file",
         [](const fs::path& path) -> Result<bool> {
             // Leaves a file behind before cancelling, so the check for pending-shot.png below
             // proves that the core removes it.
             test::write_file(path, "partial");
             return false;
         },
         std::nullopt},
        {"capture error", [](const fs::path&) -> Result<bool> { return fail(AppError::io("No display found to capture")); },
         Kind::Io},
    };
    // The cases share one recording on purpose: a busy flag left set by one of them would turn
    // away the next request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = r.f.core->take_screenshot_with(c.capture);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(result->has_value());
            EXPECT_FALSE(fs::exists(r.folder / "pending-shot.png"));
        }
        EXPECT_TRUE(screenshots::read(r.folder).empty());
    }
    // The busy flag was released on every way out.
    EXPECT_TRUE(r.f.core->take_screenshot_with(write_image).value().has_value());
}

// The first request is held inside its capture on another thread while this thread makes the
// second.
TEST(ScreenshotOperations, ASecondRequestWhileTheFirstWaitsAnswersNothingAtOnce) {
    Recording r;
    std::latch capturing(1);
    std::atomic<bool> release{false};
    Result<std::optional<ScreenshotTaken>> first;
    std::thread waiting([&] {
        first = r.f.core->take_screenshot_with([&](const fs::path& path) -> Result<bool> {
            // Signals from inside the capture, so the main thread goes on only when the first
            // request is surely under way.
            capturing.count_down();
            while (!release.load()) std::this_thread::yield();
            return write_image(path);
        });
    });
    capturing.wait();
    // This has to return without waiting for the first request. The release comes only afterwards
    // on this same thread, so a call that waited would hang the test.
    auto second = r.f.core->take_screenshot_with(write_image);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    release.store(true);
    // The join must come before first is read, since the other thread writes that variable.
    waiting.join();
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ(screenshots::read(r.folder).size(), 1u);
}

TEST(ScreenshotOperations, AnUnwritableListKeepsTheImage) {
    Recording r;
    // A folder where the list belongs: the atomic rename over it fails.
    fs::create_directory(r.folder / "screenshots.json");
    // The image is already saved when the list fails to be written. The caller gets an error, yet
    // the picture must stay.
    auto result = r.f.core->take_screenshot_with(write_image);
    ASSERT_FALSE(result.has_value());
    std::vector<std::string> shots;
    // The list cannot be read here, so the shots are counted by their file names in the folder.
    for (const auto& e : fs::directory_iterator(r.folder)) {
        if (e.path().filename().string().starts_with("shot-")) shots.push_back(e.path().filename().string());
    }
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_FALSE(fs::exists(r.folder / "pending-shot.png"));
}

TEST(ScreenshotOperations, ListingRefusesWhatIsNoRealRecordingFolder) {
    CoreFixture f;
    f.make();
    const fs::path dir = f.root() / "Clients" / "20250101-0800";
    fs::create_directories(dir);
    test::write_file(dir / "shot-00m01s.png", "png");
    // The list names two shots but only the one at 1000 ms has a file, so one entry is expected
    // back.
    test::write_file(dir / "screenshots.json",
                     R"([{"file":"shot-00m01s.png","offsetMs":1000},{"file":"shot-00m02s.png","offsetMs":2000}])");
    fs::create_directory_symlink(dir, f.root() / "Clients" / "20250101-0900");

    auto listed = f.core->list_screenshots("Clients", "20250101-0800");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);  // the deleted image is left out
    EXPECT_EQ((*listed)[0].path, dir / "shot-00m01s.png");

    struct Case {
        const char* name;
        const char* project;
        const char* folder;
        Kind error;
    };
    // "../Clients" leads from the project folder back to itself, a folder that exists. It must
    // therefore be refused for its form, not for being absent.
    for (const Case& c : std::vector<Case>{{"linked folder", "Clients", "20250101-0900", Kind::RecordingNotFound},
                                           {"missing folder", "Clients", "20250101-1000", Kind::RecordingNotFound},
                                           {"bad name", "Clients", "../Clients", Kind::RecordingNotFound},
                                           {"no project", "Nowhere", "20250101-0800", Kind::ProjectNotFound}}) {
        SCOPED_TRACE(c.name);
        auto result = f.core->list_screenshots(c.project, c.folder);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.error);
    }
}

}  // namespace
}  // namespace tolvarin
