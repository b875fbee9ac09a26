// Screenshots and the snip through the desktop's Screenshot portal, on a
// headless sway of the test's own at output scales 1 and 2.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/fake_snip_host.h"
#include "recording/snip/snip_capture.h"
#include "shell/portal/portal_screen_capture.h"
#include "shell/wayland/wayland_desktop.h"
#include "support/png_pixels.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Physical pixels, the same at both output scales. Width and height divide evenly into the 8 × 4
// background blocks (160 × 180 pixels each) and by scale 2, so the integer divisions in the tests
// lose nothing.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// Packs the four bytes as 0xRRGGBBAA, the layout block_colour() answers, so the two compare
// directly. There is no bounds check: the tests assert the picture's size before they read from
// it.
std::uint32_t rgba_at(const screenshots::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The parameter is the output's scale. Only the extent in points changes with it, so the tests
// expect the same pixel sizes and colours from both runs.
class PortalCapture : public ::testing::TestWithParam<int> {
protected:

    int scale() const { return GetParam(); }
    // The output in points, as XWayland reports it to our windows: a scale-2
    // output of 1280 × 720 pixels is a 640 × 360 monitor of scale 1.
    screenshots::ScreenRect desktop() const {
        return {0, 0, double(kWidth) / scale(), double(kHeight) / scale()};
    }
    std::shared_ptr<portal::ScreenshotPortal> portal() const {
        return std::make_shared<portal::ScreenshotPortal>(portal::ScreenshotConfig{sway_.bus_address(), 20s});
    }

    // The order of these members matters: the background is written into dir_, and sway is started
    // with the path of that picture. They are destroyed in reverse, so sway goes before the
    // folder.
    TempDir dir_;
    fs::path background_ = write_background(dir_ / "background.png", kWidth, kHeight);
    SwaySession sway_{SwayOptions{.width = kWidth, .height = kHeight, .scale = GetParam(), .background = background_}};
};

TEST_P(PortalCapture, TheWholeOutputComesInPhysicalPixelsAndNoFileStays) {
    portal::PortalScreenCapture capture(portal(), [this] { return std::optional(desktop()); });
    // A file that was there before the grab says nothing about the portal's clean-up, so the check
    // at the end is made only if the path was free.
    const auto before = std::filesystem::exists("/tmp/out.png");
    auto image = capture.grab(std::nullopt, 1.0);
    ASSERT_TRUE(image.has_value()) << image.error().display();
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    for_each_block_centre(kWidth, kHeight, [&](std::uint32_t column, std::uint32_t row, std::uint32_t x, std::uint32_t y) {
        EXPECT_EQ(rgba_at(*image, x, y), block_colour(column, row)) << column << "," << row;
    });
    // The portal's file was removed as soon as it was read.
    if (!before) {
        EXPECT_FALSE(std::filesystem::exists("/tmp/out.png"));
    }
}

TEST_P(PortalCapture, AnAreaInPointsIsCutFromThePictureByTheDesktopsExtent) {
    portal::PortalScreenCapture capture(portal(), [this] { return std::optional(desktop()); });
    // The right half of the output, in points.
    const screenshots::ScreenRect right{desktop().width / 2, 0, desktop().width / 2, desktop().height};
    // At scale 2 the area is {320, 0, 320, 360} on a 640 × 360 desktop, and the 1280-pixel picture
    // holds two pixels per point: the cut starts at pixel 640 and is 640 wide. At scale 1 the area
    // is {640, 0, 640, 720} and gives the same cut.
    auto image = capture.grab(right, 1.0);
    ASSERT_TRUE(image.has_value()) << image.error().display();
    ASSERT_EQ(image->width, kWidth / 2);
    ASSERT_EQ(image->height, kHeight);
    // Pixel (80, 90) of the cut is (720, 90) on the screen, the centre of block (4, 0). The second
    // sample, (560, 630), is (1200, 630) on the screen, the centre of block (7, 3). Opposite
    // corners show a wrong offset as well as a wrong stretch.
    EXPECT_EQ(rgba_at(*image, 80, 90), block_colour(4, 0));
    EXPECT_EQ(rgba_at(*image, kWidth / 2 - 80, kHeight - 90), block_colour(7, 3));
}

TEST_P(PortalCapture, TheSnipCropsTheDrawnAreaOfTheFrozenScreen) {
    TempDir cache;
    FakeSnipHost host(cache.path());
    // The same extent as desktop(), in points: 640 × 360 with scale 1.0 on a scale-2 output. The
    // doubled density shows only in the picture itself.
    host.monitor = windows::Monitor{.position = {0, 0},
                                    .size = {kWidth / std::uint32_t(scale()), kHeight / std::uint32_t(scale())},
                                    .work_position = {0, 0},
                                    .work_size = {kWidth / std::uint32_t(scale()), kHeight / std::uint32_t(scale())},
                                    .scale = 1.0};
    snip::Snipper snipper;
    // Three blocks across from the second column, two down from the second
    // row, as fractions of the overlay.
    const SnipArea area{1.0 / 8, 1.0 / 4, 3.0 / 8, 2.0 / 4};
    // The two hooks answer in place of the overlay page: ready when it opens, finish with the
    // chosen area when it is shown. They are set before snip::capture(), which hands back only the
    // finished result. Each message carries the id of the running session.
    host.on_open = [&](const snip::SnipSession& s) { snipper.send(snip::Msg::ready(s.id)); };
    host.on_show = [&] { snipper.send(snip::Msg::finish(snipper.session()->id, area)); };
    portal::PortalScreenCapture screen(portal(), [this] { return std::optional(desktop()); });
    const fs::path shot = dir_ / "shot-00m01s.png";

    auto saved = snip::capture(host, screen, snipper, shot, snip::SnipTimes{.first_wait = 20ms, .deadline = 30s});
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    ASSERT_TRUE(*saved);
    const PngPixels picture = read_png_pixels(shot);
    // Three eighths of 1280 is 480 and half of 720 is 360, at either scale.
    ASSERT_EQ(picture.width, kWidth * 3 / 8);
    ASSERT_EQ(picture.height, kHeight / 2);
    // Here the helper only spreads sample points over the crop, in cells of 60 × 90 pixels; its
    // column and row are not those of the background. The first sample (30, 45) lies at (190, 225)
    // on the screen, so background_at() expects block (1, 1).
    for_each_block_centre(picture.width, picture.height, [&](std::uint32_t, std::uint32_t, std::uint32_t x, std::uint32_t y) {
        const std::uint32_t screen_x = kWidth / 8 + x, screen_y = kHeight / 4 + y;
        EXPECT_EQ(picture.at(x, y), background_at(screen_x, screen_y, kWidth, kHeight)) << x << "," << y;
    });
}

TEST_P(PortalCapture, TheWholeScreenIsSavedAsTheOverlayDrewIt) {
    TempDir cache;
    FakeSnipHost host(cache.path());
    host.monitor = windows::Monitor{.position = {0, 0},
                                    .size = {kWidth / std::uint32_t(scale()), kHeight / std::uint32_t(scale())},
                                    .work_position = {0, 0},
                                    .work_size = {kWidth / std::uint32_t(scale()), kHeight / std::uint32_t(scale())},
                                    .scale = 1.0};
    snip::Snipper snipper;
    const fs::path drawn = dir_ / "drawn.png";
    host.on_open = [&](const snip::SnipSession& s) {
        // Keeps the picture the overlay was given, taken before ready lets the session go on.
        // Without an overwrite option copy_file throws if the target exists, so a second opening
        // would not pass unnoticed.
        fs::copy_file(s.path, drawn);
        snipper.send(snip::Msg::ready(s.id));
    };
    host.on_show = [&] { snipper.send(snip::Msg::finish(snipper.session()->id, SnipArea{0, 0, 1, 1})); };
    portal::PortalScreenCapture screen(portal(), [this] { return std::optional(desktop()); });
    const fs::path shot = dir_ / "shot-00m02s.png";

    auto saved = snip::capture(host, screen, snipper, shot, snip::SnipTimes{.first_wait = 20ms, .deadline = 30s});
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    ASSERT_TRUE(*saved);
    // Compares the files byte for byte, which is stricter than equal pixels: a picture encoded
    // again with other compression would fail here.
    EXPECT_EQ(read_file(shot), read_file(drawn));
    const PngPixels picture = read_png_pixels(shot);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    for_each_block_centre(kWidth, kHeight, [&](std::uint32_t column, std::uint32_t row, std::uint32_t x, std::uint32_t y) {
        EXPECT_EQ(picture.at(x, y), block_colour(column, row)) << column << "," << row;
    });
}

// The generator names the runs Scale1 and Scale2. GoogleTest needs these suffixes to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(OutputScale, PortalCapture, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
}  // namespace tolvarin::test
