/*
 * Checks screen capture against virtual X servers painted with known colours. The parameterised
 * tests run once against a server with shared memory and once against one without, and expect the
 * same pictures from both. Because the pictures can't show which way the pixels came, one test
 * puts a relay between the capture and the server and counts the requests. The screens are painted
 * once and shared by the tests, so a test must not draw on them. The last test needs no server and
 * looks only at the settings taken from the environment.
 */
#include "recording/screenshots/x11_screen_capture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "support/png_pixels.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/x_request_relay.h"
#include "support/xvfb_session.h"

namespace tolvarin::screenshots {
namespace {

// The rectangles, probes and areas below are laid out for this size. An area of 160 by 100 points
// at scale 2, for example, covers the screen exactly.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Colours are written as 0xRRGGBB. The three channels of kOdd all differ, so any swap of channels
// shows up in it.
constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kOdd = 0x123456;

// Packs one pixel as 0xRRGGBBAA. Rows follow each other without padding, four bytes to a pixel: at
// width 320 the pixel (10, 10) starts at byte (10 * 320 + 10) * 4 = 12840. The caller must keep x
// and y inside the image.
std::uint32_t rgba_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Gives the colour the form rgba_at returns, with full alpha: 0xff0000 becomes 0xff0000ff.
std::uint32_t opaque(std::uint32_t rgb) { return (rgb << 8) | 0xff; }

// Two virtual screens for the whole suite, painted black with four
// rectangles of known colours: one whose server shares memory with us (as
// on this machine's desktop) and one without, whose pixels come over the
// connection (as from a display elsewhere).
class X11Capture : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        for (bool shared : {true, false}) {
            auto* screen = new test::XvfbSession(kWidth, kHeight, shared);
            // Black has to come first, since each later fill paints over what is there.
            screen->fill(0, 0, kWidth, kHeight, 0x000000);
            screen->fill(10, 10, 50, 40, kRed);
            screen->fill(100, 20, 30, 30, kGreen);
            screen->fill(200, 100, 60, 50, kBlue);
            screen->fill(0, 190, kWidth, 10, kOdd);
            screens_[shared ? 0 : 1] = screen;
        }
    }
    static void TearDownTestSuite() {
        // The loop variable is a reference to the pointer, so the slot itself is cleared after the
        // delete.
        for (auto*& screen : screens_) {
            delete screen;
            screen = nullptr;
        }
    }

    // The index must match the one used in SetUpTestSuite: 0 with shared memory, 1 without.
    test::XvfbSession& screen() const { return *screens_[GetParam() ? 0 : 1]; }
    X11ScreenCapture capture() const {
        // Both settings are given outright, so the desktop session the tests run in has no
        // influence.
        return X11ScreenCapture({.display = screen().display(), .wayland_session = false});
    }

    // Static because GoogleTest makes a new fixture object for each test, while the servers have
    // to outlive them.
    static inline test::XvfbSession* screens_[2] = {nullptr, nullptr};
};

TEST_P(X11Capture, WholeScreenShowsThePattern) {
    auto image = capture().grab(std::nullopt, 1.0);
    ASSERT_TRUE(image.has_value()) << image.error().display();
    ASSERT_EQ(image->width, std::uint32_t(kWidth));
    ASSERT_EQ(image->height, std::uint32_t(kHeight));
    struct Probe {
        std::uint32_t x, y, rgb;
    };
    // The probes sit on both sides of the edges to catch a shift by one pixel. The red rectangle
    // starts at 10,10 and is 50 by 40, so 59,49 is its last pixel, and 60,49 and 59,50 are already
    // black.
    const Probe probes[] = {
        {0, 0, 0x000000},    {9, 9, 0x000000},   {10, 10, kRed},    {59, 49, kRed},    {60, 49, 0x000000},
        {59, 50, 0x000000},  {100, 20, kGreen},  {129, 49, kGreen}, {130, 20, 0x000000}, {200, 100, kBlue},
        {259, 149, kBlue},   {260, 149, 0x000000}, {0, 190, kOdd},  {319, 199, kOdd},  {319, 189, 0x000000},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(rgba_at(*image, p.x, p.y), opaque(p.rgb));
    }
}

TEST_P(X11Capture, AreaInPointsTimesTheScale) {
    struct Case {
        const char* name;
        ScreenRect area;
        double scale;
        std::uint32_t width, height;
        std::uint32_t top_left, bottom_right;
    };
    // Points times scale give pixels: 50,10,15,15 at scale 2 is the green square at 100,20,30,30.
    // An area that runs over the edge is cut, so from 300,195 only 320 - 300 = 20 columns and 200
    // - 195 = 5 rows remain. Fractions are rounded: 99.6 and 19.5 become 100 and 20, the first
    // green pixel, where cutting them off would give 99,19, which is black.
    const Case cases[] = {
        {"green square at scale 1", {100, 20, 30, 30}, 1.0, 30, 30, kGreen, kGreen},
        {"green square at scale 2", {50, 10, 15, 15}, 2.0, 30, 30, kGreen, kGreen},
        {"red to black", {55, 45, 10, 10}, 1.0, 10, 10, kRed, 0x000000},
        {"cut at the screen's edge", {300, 195, 100, 100}, 1.0, 20, 5, kOdd, kOdd},
        {"fractions rounded", {99.6, 19.5, 1.0, 1.0}, 1.0, 1, 1, kGreen, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = capture().grab(c.area, c.scale);
        ASSERT_TRUE(image.has_value()) << image.error().display();
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        EXPECT_EQ(rgba_at(*image, 0, 0), opaque(c.top_left));
        EXPECT_EQ(rgba_at(*image, c.width - 1, c.height - 1), opaque(c.bottom_right));
    }
}

TEST_P(X11Capture, CaptureScreenWritesAPng) {
    test::TempDir dir;
    X11ScreenCapture x11 = capture();
    // The area is the whole screen at scale 2, so the probes below can use screen coordinates
    // unchanged.
    ASSERT_TRUE(capture_screen(x11, ScreenRect{0, 0, 160, 100}, 2.0, dir / "frozen.png").has_value());
    const test::PngPixels png = test::read_png_pixels(dir / "frozen.png");
    ASSERT_EQ(png.width, std::uint32_t(kWidth));
    ASSERT_EQ(png.height, std::uint32_t(kHeight));
    EXPECT_EQ(png.at(10, 10), opaque(kRed));
    EXPECT_EQ(png.at(129, 49), opaque(kGreen));
    EXPECT_EQ(png.at(200, 149), opaque(kBlue));
    EXPECT_EQ(png.at(5, 195), opaque(kOdd));
    EXPECT_EQ(png.at(150, 150), opaque(0x000000));
}

TEST_P(X11Capture, Refusals) {
    struct Case {
        const char* name;
        X11CaptureConfig config;
        std::optional<ScreenRect> area;
        AppError expected;
    };
    // The Wayland case names a display that works, so the session setting alone must cause its
    // refusal, with an error of a different kind. The area off the screen starts at x = 320, one
    // past the last column, so nothing is left of it after cutting.
    const Case cases[] = {
        {"wayland session", {.display = screen().display(), .wayland_session = true}, std::nullopt,
         AppError(AppError::Kind::ScreenshotUnsupported)},
        {"no such display", {.display = ":65000", .wayland_session = false}, std::nullopt,
         AppError::io("Could not capture the screen (no display)")},
        {"area off the screen", {.display = screen().display(), .wayland_session = false},
         ScreenRect{kWidth, 0, 10, 10}, AppError::io("Could not capture the screen (no display)")},
        {"empty area", {.display = screen().display(), .wayland_session = false}, ScreenRect{10, 10, 0, 10},
         AppError::io("Could not capture the screen (no display)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11ScreenCapture x11(c.config);
        auto image = x11.grab(c.area, 1.0);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), c.expected);
    }
}

// The major opcode of the server's MIT-SHM requests; 0 when it has none.
int shared_memory_opcode(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // Stays -1 when the connection fails or no reply comes, which keeps a failed query apart from
    // a server without the extension.
    int major = -1;
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and the disconnect below is due in both cases.
    if (!xcb_connection_has_error(c)) {
        constexpr char kName[] = "MIT-SHM";
        // The length leaves out the terminating zero of kName. The reply belongs to the caller and
        // is released with free, which also accepts null.
        xcb_query_extension_reply_t* reply =
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr);
        if (reply) major = reply->present ? reply->major_opcode : 0;
        std::free(reply);
    }
    xcb_disconnect(c);
    return major;
}

// The shared memory segments this process made that the system still
// holds, attached or not.
int segments_of_this_process() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    int found = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, size = 0, creator = 0;
        std::string perms;
        // Only the fifth column, the process that created the segment, matters; the ones before it
        // are read to get past them.
        fields >> key >> id >> perms >> size >> creator;
        if (creator == ::getpid()) ++found;
    }
    return found;
}

// Polls every 10 ms until the condition holds or the limit has passed. The condition is tried
// before the clock is looked at, so it runs at least once, and the steady clock keeps the wait
// independent of changes to the system time.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Which road a capture took, seen in the requests it sent: a server on this
// machine that offers shared memory writes the pixels into a segment it
// attaches, gets and detaches, and the segment is gone afterwards; any
// other sends them over the connection. Both give the same picture, so
// only the wire tells them apart.
TEST_P(X11Capture, SharedMemoryWhereTheServerOffersItAndNoSegmentLeft) {
    // Core requests have fixed major opcodes in the X protocol. An extension gets its major from
    // the server, hence the query below, and only its minor opcodes are fixed.
    constexpr std::uint8_t kCoreGetImage = 73;
    constexpr std::uint8_t kShmAttach = 1, kShmDetach = 2, kShmGetImage = 4;
    const int shm = shared_memory_opcode(screen().display());
    ASSERT_GE(shm, 0);
    // Confirms that the server really is of the kind the parameter claims; otherwise the expected
    // counts below would mean nothing.
    ASSERT_EQ(shm != 0, GetParam());
    test::XRequestRelay relay(screen().display());
    // The capture connects to the relay's display instead of the server's own, so that its
    // requests can be counted on the way.
    X11ScreenCapture x11({.display = relay.display(), .wayland_session = false});
    test::TempDir dir;

    struct Road {
        const char* name;
        std::function<bool()> capture;
    };
    const Road roads[] = {
        {"the whole screen", [&] { return x11.grab(std::nullopt, 1.0).has_value(); }},
        {"an area", [&] { return x11.grab(ScreenRect{100, 20, 30, 30}, 1.0).has_value(); }},
        {"a picture file", [&] { return x11.grab_png(ScreenRect{0, 0, 160, 100}, 2.0, dir / "shot.png").has_value(); }},
    };
    struct Counts {
        int core_get_image = 0, attach = 0, shm_get_image = 0, detach = 0;
        bool operator==(const Counts&) const = default;
    };
    // The counts are exact: one attach, one get and one detach with shared memory and no core
    // GetImage, or a single core GetImage and nothing else.
    const Counts expected = GetParam() ? Counts{0, 1, 1, 1} : Counts{1, 0, 0, 0};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Drops the requests of the road before, so that each road is counted by itself.
        relay.clear();
        ASSERT_TRUE(road.capture());
        // The last requests reach the relay after the capture has returned;
        // they are all there once the capture's connections have closed.
        ASSERT_TRUE(eventually([&] { return relay.open_connections() == 0; }));
        Counts seen;
        for (const auto& r : relay.requests()) {
            if (r.major == kCoreGetImage) ++seen.core_get_image;
            // Without the extension there is no major opcode to compare with, so only core
            // requests are counted.
            if (shm == 0 || r.major != shm) continue;
            if (r.minor == kShmAttach) ++seen.attach;
            if (r.minor == kShmGetImage) ++seen.shm_get_image;
            if (r.minor == kShmDetach) ++seen.detach;
        }
        EXPECT_EQ(seen, expected) << "GetImage " << seen.core_get_image << ", ShmAttach " << seen.attach
                                  << ", ShmGetImage " << seen.shm_get_image << ", ShmDetach " << seen.detach;
        // The server lets go of the segment when it reads the detach.
        EXPECT_TRUE(eventually([] { return segments_of_this_process() == 0; }))
            << segments_of_this_process() << " shared memory segments of this process left";
    }
}

INSTANTIATE_TEST_SUITE_P(Server, X11Capture, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SharedMemory" : "OverTheConnection"; });

TEST(X11CaptureConfig, SessionFromTheEnvironment) {
    {
        // The inner block ends this override before the same variable is set again below.
        test::ScopedEnv type("XDG_SESSION_TYPE", "wayland");
        EXPECT_TRUE(X11CaptureConfig::from_environment().wayland_session);
    }
    test::ScopedEnv type("XDG_SESSION_TYPE", "x11");
    // Given no value, so that a Wayland desktop on the test machine can't affect the X11 case.
    test::ScopedEnv display("WAYLAND_DISPLAY", std::nullopt);
    const X11CaptureConfig config = X11CaptureConfig::from_environment();
    EXPECT_FALSE(config.wayland_session);
    // The display stays open here; the environment settles only the kind of session in this case.
    EXPECT_FALSE(config.display.has_value());
}

}  // namespace
}  // namespace tolvarin::screenshots
