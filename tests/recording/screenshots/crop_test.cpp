/*
 * Checks the way from a captured screen to a cropped PNG. An area given as fractions of the
 * picture becomes a pixel rectangle, and cropping writes those pixels to a new file. The crop
 * tests share a fixture that first saves a small known picture through a fake screen capture, so
 * they rely on that save being exact, which one of them checks by itself. Failures are compared by
 * their message or code, and some also check that no file was left.
 */
#include "recording/screenshots/crop.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "fakes/fake_screen_capture.h"
#include "recording/screenshots/pixel_rect.h"
#include "support/png_pixels.h"
#include "support/temp_dir.h"

namespace tolvarin::screenshots {
namespace {

namespace fs = std::filesystem;

TEST(PixelRect, Table) {
    struct Case {
        const char* name;
        SnipArea area;
        std::uint32_t width, height;
        std::optional<PixelRect> expected;
    };
    // Converting a NaN or an infinity to an integer is undefined in C++, so such areas must yield
    // no rectangle at all.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A negative size means the area was drawn backwards: y 0.5 with height -0.2 covers 0.3 to
    // 0.5, which is rows 15 to 25 of 50. In the halves case the edges fall at 0.5 and 1.5 on both
    // axes and round to 1 and 2; rounding to even would give 0 and 2. A width of 0.004 is 0.4 of a
    // pixel here and leaves nothing.
    const Case cases[] = {
        {"whole image", {0, 0, 1, 1}, 100, 50, PixelRect{0, 0, 100, 50}},
        {"negative width", {0.25, 0, -0.25, 1}, 100, 50, PixelRect{0, 0, 25, 50}},
        {"negative height", {0, 0.5, 1, -0.2}, 100, 50, PixelRect{0, 15, 100, 10}},
        {"halves round away from zero", {0.125, 0.25, 0.25, 0.5}, 4, 2, PixelRect{1, 1, 1, 1}},
        {"clamped to the image", {-0.5, 0.5, 2, 2}, 100, 50, PixelRect{0, 25, 100, 25}},
        {"zero width", {0.3, 0.3, 0, 0.2}, 100, 50, std::nullopt},
        {"rounds to no pixel", {0.3, 0.3, 0.004, 0.2}, 100, 50, std::nullopt},
        {"entirely outside", {1.5, 0, 0.5, 1}, 100, 50, std::nullopt},
        {"NaN", {nan, 0, 1, 1}, 100, 50, std::nullopt},
        {"infinite size", {0, 0, inf, 1}, 100, 50, std::nullopt},
        {"empty image", {0, 0, 1, 1}, 0, 50, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel_rect(c.area, c.width, c.height), c.expected);
    }
}

// A 4 × 2 picture whose pixels all differ: red = 10 × column, green = 100 +
// row, blue = 7.
RgbaImage test_picture() {
    RgbaImage image{4, 2, {}};
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Four bytes a pixel, row by row: column 2 of row 1 is 20, 101, 7, 255. The casts are
            // needed because braces refuse to narrow a computed integer to a byte.
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(10 * x),
                                                     static_cast<std::uint8_t>(100 + y), 7, 255});
        }
    }
    return image;
}

// Each test gets its own folder with a freshly saved `frozen.png`. If that save fails, the fatal
// assertion in `SetUp` keeps the test body from running.
class CropPng : public ::testing::Test {
protected:
    void SetUp() override {
        test::FakeScreenCapture screen(test_picture());
        ASSERT_TRUE(capture_screen(screen, std::nullopt, 1.0, source()).has_value());
    }
    fs::path source() const { return dir_ / "frozen.png"; }
    fs::path destination() const { return dir_ / "shot.png"; }

    test::TempDir dir_;
};

TEST_F(CropPng, SavedPictureReadsBackExactly) {
    const test::PngPixels png = test::read_png_pixels(source());
    ASSERT_EQ(png.width, 4u);
    ASSERT_EQ(png.height, 2u);
    EXPECT_EQ(png.rgba, test_picture().pixels);
}

TEST_F(CropPng, WholeAreaCopiesTheFileByteForByte) {
    test::write_file(destination(), "an older file to be replaced");
    // The full area gives the same bytes, not just the same pixels, and replaces a file already
    // there.
    ASSERT_TRUE(crop_png(source(), {0, 0, 1, 1}, destination()).has_value());
    EXPECT_EQ(test::read_file(destination()), test::read_file(source()));
}

TEST_F(CropPng, KeepsThePixelsOfTheArea) {
    // Columns 1 and 2 of the second row, drawn from right to left.
    ASSERT_TRUE(crop_png(source(), {0.75, 0.5, -0.5, 0.5}, destination()).has_value());
    // x runs from 0.25 to 0.75 of 4 columns, so columns 1 and 2; y from 0.5 to 1 of 2 rows, so row
    // 1.
    const test::PngPixels png = test::read_png_pixels(destination());
    ASSERT_EQ(png.width, 2u);
    ASSERT_EQ(png.height, 1u);
    // Read as red, green, blue, alpha: 0a is 10 for column 1, 65 is 101 for row 1. The next pixel
    // has 14, which is 20 for column 2, so the backwards drag does not mirror the picture.
    EXPECT_EQ(png.at(0, 0), 0x0a6507ffu);
    EXPECT_EQ(png.at(1, 0), 0x146507ffu);
}

TEST_F(CropPng, Failures) {
    auto empty = crop_png(source(), {0.5, 0.5, 0, 0.5}, destination());
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), AppError::io("The screenshot area is empty"));
    EXPECT_FALSE(fs::exists(destination()));

    test::write_file(dir_ / "not.png", "not a picture");
    auto bad = crop_png(dir_ / "not.png", {0, 0, 0.5, 0.5}, destination());
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message().starts_with("Could not save the screenshot: ")) << bad.error().message();

    // The missing parent folder is not created; the error names the cause after the usual prefix.
    auto unwritable = crop_png(source(), {0, 0, 0.5, 0.5}, dir_ / "missing" / "shot.png");
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), AppError::io("Could not save the screenshot: NotFound"));

    // With the full area a missing source gives the plain NotFound error, without the prefix that
    // the partial crops above carry.
    auto copy_missing = crop_png(dir_ / "gone.png", {0, 0, 1, 1}, destination());
    ASSERT_FALSE(copy_missing.has_value());
    EXPECT_EQ(copy_missing.error(), AppError::io(IoKind::NotFound));
}

TEST(CaptureScreen, ErrorsOfTheCaptureAndTheFile) {
    test::TempDir dir;
    test::FakeScreenCapture refused(fail(AppError(AppError::Kind::ScreenshotUnsupported)));
    auto r = capture_screen(refused, ScreenRect{0, 0, 10, 10}, 2.0, dir / "a.png");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "screenshot_unsupported");
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    ASSERT_EQ(refused.calls().size(), 1u);
    // The scale reaches the capture unchanged, and the refusal is not tried again.
    EXPECT_EQ(refused.calls()[0].scale, 2.0);

    test::FakeScreenCapture screen(test_picture());
    auto no_folder = capture_screen(screen, std::nullopt, 1.0, dir / "missing" / "a.png");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error(), AppError::io(IoKind::NotFound));

    // The capture succeeds but returns no pixels. PNG does not allow a width or height of zero, so
    // the failure comes from saving.
    test::FakeScreenCapture nothing(RgbaImage{0, 0, {}});
    auto odd = capture_screen(nothing, std::nullopt, 1.0, dir / "empty.png");
    ASSERT_FALSE(odd.has_value());
    EXPECT_TRUE(odd.error().message().starts_with("Could not save the screenshot: ")) << odd.error().message();
}

}  // namespace
}  // namespace tolvarin::screenshots
