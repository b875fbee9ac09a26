/*
 * Drives whole snips through capture() with a fake host, a fake screen and a real Snipper. The
 * host's callbacks play the overlay page: on_open may send ready, on_show may send the choice, and
 * both go through the Snipper, whose channel capture() reads. Afterwards the host's log shows the
 * order of the steps, the cache folder shows whether the frozen image was removed, and the
 * destination shows what was saved. A result of true means a saved area, false means a cancel, a
 * passed deadline or a newer snip, and a step that fails gives an error.
 */
#include "recording/snip/snip_capture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_screen_capture.h"
#include "fakes/fake_snip_host.h"
#include "support/png_pixels.h"
#include "support/temp_dir.h"

namespace tolvarin::snip {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 40;
constexpr std::uint32_t kHeight = 20;
constexpr SnipArea kQuarter{0.25, 0.5, 0.5, 0.5};  // 20 × 10 pixels from (10, 10)
// The first wait is short because some tests send no ready and have to sit through it. The
// deadline is long so that a slow machine does not turn a choice into a timeout.
const SnipTimes kQuick{.first_wait = 20ms, .deadline = 10s};

// Every pixel tells where it is: red = 6x, green = 12y.
screenshots::RgbaImage pattern() {
    screenshots::RgbaImage image{kWidth, kHeight, {}};
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        // The last pixel, (39, 19), gives 39 × 6 = 234 and 19 × 12 = 228, so both colours fit a
        // byte and no two pixels are alike. An image wider than 43 or taller than 22 pixels would
        // wrap and lose that.
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            image.pixels.insert(image.pixels.end(), {std::uint8_t(x * 6), std::uint8_t(y * 12), 0, 255});
        }
    }
    return image;
}

// Packed as red, green, blue, alpha from the top byte down, to match what PngPixels::at returns.
// Pixel (10, 10) has red 60 and green 120, so it is 0x3c7800ff.
std::uint32_t pattern_at(std::uint32_t x, std::uint32_t y) { return (x * 6) << 24 | (y * 12) << 16 | 0xff; }

// The error_code form lets a folder that does not exist read as empty instead of throwing, which
// matters to the failure tests that may leave no cache folder. Sorting is needed because directory
// order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> frozen_in(const fs::path& folder) {
    std::vector<std::string> names = names_in(folder);
    std::erase_if(names, [](const std::string& n) { return !n.starts_with("frozen-screen-"); });
    return names;
}

// capture() runs inside the test's process, so the expected name carries the test's own pid. The
// second number is the Snipper's count of frozen images, from 0.
std::string frozen_name(std::uint64_t n) {
    return "frozen-screen-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".png";
}

// Members are built in the order declared: dir comes first because the cache and destination paths
// hang on it, and so it is destroyed last. Host, screen and snipper are kept between two runs in
// one test, so their logs and numbers carry on.
class SnipCapture : public ::testing::Test {
protected:
    // The overlay page as a well-behaved front-end plays it: ready once the
    // image is up, and the area once shown.
    void page_answers(std::optional<SnipArea> area) {
        host.on_open = [this](const SnipSession& s) { snipper.send(Msg::ready(s.id)); };
        // The id is read when the overlay is shown, not when the answers are set up, because no
        // session exists at that point and each run gets a new number. The area is captured by
        // value since the parameter is gone by then.
        host.on_show = [this, area] { snipper.send(Msg::finish(snipper.session()->id, area)); };
    }

    Result<bool> run(const SnipTimes& times = kQuick) { return capture(host, screen, snipper, destination, times); }

    test::TempDir dir;
    fs::path cache = dir / "cache" / "tolvarin";
    fs::path destination = dir / "shot-00m05s.png";
    test::FakeSnipHost host{cache};
    test::FakeScreenCapture screen{pattern()};
    Snipper snipper;
};

TEST_F(SnipCapture, TheChosenAreaOfTheFrozenScreenIsSaved) {
    bool frozen_while_open = false;
    host.on_open = [&](const SnipSession& s) {
        // The session names the file the page is to display, so the image has to be on disk and
        // the session current before the overlay opens.
        frozen_while_open = fs::is_regular_file(s.path);
        EXPECT_EQ(snipper.session(), s);
        snipper.send(Msg::ready(s.id));
    };
    host.on_show = [&] { snipper.send(Msg::finish(snipper.session()->id, kQuarter)); };

    auto saved = run();
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(*saved);

    const test::PngPixels shot = test::read_png_pixels(destination);
    ASSERT_EQ(shot.width, 20u);
    ASSERT_EQ(shot.height, 10u);
    // The area starts at 0.25 × 40 = 10 and 0.5 × 20 = 10, so the shot's first pixel is the
    // screen's (10, 10) and its last is (10 + 19, 10 + 9) = (29, 19). A crop that is off by one
    // would show another colour.
    EXPECT_EQ(shot.at(0, 0), pattern_at(10, 10));
    EXPECT_EQ(shot.at(19, 9), pattern_at(29, 19));

    // The frontmost application is remembered before the overlay opens, as the overlay could take
    // its place afterwards. The overlay is placed twice, before opening and again just before
    // showing, and it is hidden before focus is given back.
    EXPECT_EQ(host.log(), (std::vector<std::string>{"monitor", "cache", "window", "allow", "place", "remember", "open",
                                                    "place", "show", "hide", "reactivate"}));
    ASSERT_EQ(host.opened().size(), 1u);
    EXPECT_EQ(host.opened()[0].path, cache / frozen_name(0));
    EXPECT_EQ(host.allowed(), std::vector<fs::path>{cache / frozen_name(0)});
    EXPECT_TRUE(frozen_while_open);
    EXPECT_EQ(frozen_in(cache), std::vector<std::string>{});
    EXPECT_EQ(host.reactivated(), std::vector<focus::FrontmostApp>{*host.frontmost});
    EXPECT_EQ(snipper.session(), std::nullopt);

    // The screen is read once, for the whole monitor: the saved area is cropped from that frozen
    // copy, not captured anew.
    const auto calls = screen.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    ASSERT_TRUE(call.area.has_value());
    EXPECT_EQ(call.area->width, 40);
    EXPECT_EQ(call.area->height, 20);
    EXPECT_EQ(call.scale, 1.0);
}

TEST_F(SnipCapture, AnOverlayThatNeverReportsReadyIsShownAndTheUserCanChoose) {
    // No on_open answer is set, so no ready arrives and the overlay is shown when the 20 ms first
    // wait is over. The count of one below means that running out of time does not show it twice.
    host.on_show = [&] { snipper.send(Msg::finish(snipper.session()->id, kQuarter)); };
    auto saved = run();
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(*saved);
    const auto log = host.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "show"), 1);
    EXPECT_EQ(test::read_png_pixels(destination).width, 20u);
}

TEST_F(SnipCapture, CancellingSavesNothingRemovesTheFrozenImageAndRestoresFocus) {
    page_answers(std::nullopt);
    auto saved = run();
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    // A cancel is a success that holds false, not an error, so a caller has to look at both layers
    // of the result.
    EXPECT_FALSE(*saved);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(frozen_in(cache), std::vector<std::string>{});
    EXPECT_EQ(host.reactivated(), std::vector<focus::FrontmostApp>{*host.frontmost});
    EXPECT_EQ(host.log().back(), "reactivate");
}

TEST_F(SnipCapture, AnswersOfAnOldSessionAreIgnored) {
    host.on_open = [&](const SnipSession& s) {
        // A new Snipper's first id is 1, so these two carry 2 and 0. Obeying the first would save
        // the full 40 pixels of width and obeying the second would cancel; a saved shot 20 pixels
        // wide rules out both.
        snipper.send(Msg::finish(s.id + 1, SnipArea{0, 0, 1, 1}));
        snipper.send(Msg::finish(s.id - 1, std::nullopt));
        snipper.send(Msg::ready(s.id));
    };
    host.on_show = [&] {
        const std::uint32_t id = snipper.session()->id;
        snipper.send(Msg::finish(id + 1, std::nullopt));
        snipper.send(Msg::finish(id, kQuarter));
    };
    auto saved = run();
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(test::read_png_pixels(destination).width, 20u);
}

TEST_F(SnipCapture, TheDeadlinePassingHidesTheOverlayAndAnswersFalse) {
    // No handler is set, so neither ready nor a choice arrives: the overlay is shown after 10 ms
    // and given up at 50 ms. The log equals that of a successful snip, because the overlay has to
    // be taken down on this path too.
    auto saved = run(SnipTimes{.first_wait = 10ms, .deadline = 50ms});
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_FALSE(*saved);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(host.log(), (std::vector<std::string>{"monitor", "cache", "window", "allow", "place", "remember", "open",
                                                    "place", "show", "hide", "reactivate"}));
    EXPECT_EQ(frozen_in(cache), std::vector<std::string>{});
}

TEST_F(SnipCapture, ANewerSnipEndsTheWaitAndKeepsItsSession) {
    // Beginning a session closes the channel of the one before, which ends the wait at once
    // instead of at the 10 s deadline. The older capture must then end only its own id, or the
    // newer session would vanish with it.
    host.on_show = [&] { snipper.begin("/elsewhere/frozen.png"); };
    auto saved = run();
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_FALSE(*saved);
    ASSERT_TRUE(snipper.session().has_value());
    EXPECT_EQ(snipper.session()->path, "/elsewhere/frozen.png");
}

TEST_F(SnipCapture, NothingToReactivateWhenNoOtherApplicationWasFrontmost) {
    host.frontmost = std::nullopt;
    page_answers(std::nullopt);
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(host.reactivated(), std::vector<focus::FrontmostApp>{});
}

TEST_F(SnipCapture, StaleFrozenImagesAreSweptAndOtherFilesLeft) {
    fs::create_directories(cache);
    // The prefix with its last dash decides, whatever follows it, so even the bare prefix is
    // swept. Names that stop short of that dash, or have something in front of the prefix, stay.
    for (const char* name : {"frozen-screen-1-0.png", "frozen-screen-", "frozen-screen-99999-12.png", "other.png",
                             "frozen-screen.png", "xfrozen-screen-1-0.png", "frozen-scree"}) {
        test::write_file(cache / name, "old");
    }
    // A folder stays even when its name has the prefix, as the sweep takes files only.
    fs::create_directories(cache / "frozen-screen-folder");
    page_answers(std::nullopt);
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(names_in(cache), (std::vector<std::string>{"frozen-scree", "frozen-screen-folder", "frozen-screen.png",
                                                         "other.png", "xfrozen-screen-1-0.png"}));
}

TEST_F(SnipCapture, FrozenImagesAreNumberedPerCapture) {
    // Image numbers and session ids are both counted in the Snipper, so the second run gets new
    // ones. One call is enough for two runs because the callbacks look up the id each time.
    page_answers(std::nullopt);
    ASSERT_TRUE(run().has_value());
    ASSERT_TRUE(run().has_value());
    ASSERT_EQ(host.opened().size(), 2u);
    EXPECT_EQ(host.opened()[0].path.filename(), frozen_name(0));
    EXPECT_EQ(host.opened()[1].path.filename(), frozen_name(1));
    EXPECT_NE(host.opened()[0].id, host.opened()[1].id);
}

TEST_F(SnipCapture, AScaledMonitorIsFrozenAndCoveredInPoints) {
    // The work area starts 25 pixels lower and is shorter, so the expected y of 0 and height of
    // 982 show that the full monitor is used. In points the frame is 3840 / 2 = 1920, 3024 / 2 =
    // 1512 and 1964 / 2 = 982.
    host.monitor = windows::Monitor{
        .position = {3840, 0}, .size = {3024, 1964}, .work_position = {3840, 25}, .work_size = {3024, 1939},
        .scale = 2.0};
    page_answers(std::nullopt);
    ASSERT_TRUE(run().has_value());
    const auto calls = screen.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    ASSERT_TRUE(call.area.has_value());
    EXPECT_EQ(call.area->x, 1920);
    EXPECT_EQ(call.area->y, 0);
    EXPECT_EQ(call.area->width, 1512);
    EXPECT_EQ(call.area->height, 982);
    EXPECT_EQ(call.scale, 2.0);
    const OverlayFrame cover{1920, 0, 1512, 982};
    // One frame for each of the two times the overlay is placed, and both must be the same.
    EXPECT_EQ(host.frames(), (std::vector<OverlayFrame>{cover, cover}));
}

TEST_F(SnipCapture, AnEmptyAreaIsTheCropsErrorAndTheFrozenImageGoes) {
    // A width of 0 passes the wait as an ordinary choice and fails only when the image is cropped.
    // The clean-up still has to run: the frozen image goes and focus is given back once.
    page_answers(SnipArea{0.5, 0.5, 0, 0.25});
    auto saved = run();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "io_error");
    EXPECT_EQ(saved.error().message(), "The screenshot area is empty");
    EXPECT_EQ(frozen_in(cache), std::vector<std::string>{});
    EXPECT_EQ(host.reactivated().size(), 1u);
}

TEST(SnipCaptureFailures, EachFailureIsAnsweredBeforeTheOverlayOpens) {
    struct Case {
        const char* name;
        std::function<void(test::FakeSnipHost&)> setup;
        std::optional<AppError> screen_error;
        std::string message;
        bool frozen_taken;  // whether the screen was read
    };
    // The rows follow the order of the steps: monitor, cache folder, screen, window. The two
    // window failures therefore come after the screen was read, and a frozen image written by then
    // must be gone again.
    const Case cases[] = {
        {"no monitor under the cursor", [](test::FakeSnipHost& h) { h.monitor = std::nullopt; }, std::nullopt,
         "No display found to capture", false},
        {"no cache folder", [](test::FakeSnipHost& h) { h.fail_cache("No cache folder for this user"); },
         std::nullopt, "No cache folder for this user", false},
        {"the screen cannot be read", [](test::FakeSnipHost&) {},
         AppError::io("Could not capture the screen (no display)"), "Could not capture the screen (no display)", true},
        {"no window entry",
         [](test::FakeSnipHost& h) { h.window = std::unexpected(WindowFailure{WindowFailure::Kind::NoEntry, ""}); },
         std::nullopt, "No screenshot window", true},
        {"window creation refused",
         [](test::FakeSnipHost& h) {
             h.window = std::unexpected(WindowFailure{WindowFailure::Kind::CreateFailed, "no web view"});
         },
         std::nullopt, "Could not open the screenshot window: no web view", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::FakeSnipHost host(dir / "cache");
        c.setup(host);
        // Both branches are spelt out as Result because the conditional operator needs a common
        // type.
        test::FakeScreenCapture screen(c.screen_error ? Result<screenshots::RgbaImage>(fail(*c.screen_error))
                                                      : Result<screenshots::RgbaImage>(pattern()));
        Snipper snipper;
        auto saved = capture(host, screen, snipper, dir / "shot.png", kQuick);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().code(), "io_error");
        EXPECT_EQ(saved.error().message(), c.message);
        EXPECT_EQ(screen.calls().size(), c.frozen_taken ? 1u : 0u);
        EXPECT_EQ(frozen_in(dir / "cache"), std::vector<std::string>{});
        const auto log = host.log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "open"), 0);
        // Without a remember step there is no earlier application on record, so these paths have
        // no focus to restore.
        EXPECT_EQ(std::count(log.begin(), log.end(), "remember"), 0);
        EXPECT_EQ(snipper.session(), std::nullopt);
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
    }
}

TEST(SnipCaptureFailures, ACacheFolderThatCannotBeCreatedIsTheFileError) {
    test::TempDir dir;
    test::write_file(dir / "file", "not a folder");
    // The parent is a regular file, so making the folder fails with ENOTDIR and that error's
    // message is passed on. No screen calls are expected, because the folder is needed before the
    // screen is read.
    test::FakeSnipHost host(dir / "file" / "cache");
    test::FakeScreenCapture screen(pattern());
    Snipper snipper;
    auto saved = capture(host, screen, snipper, dir / "shot.png", kQuick);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "io_error");
    EXPECT_EQ(saved.error().message(), AppError::from_errno(ENOTDIR).message());
    EXPECT_TRUE(screen.calls().empty());
}

}  // namespace
}  // namespace tolvarin::snip
