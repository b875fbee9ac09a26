/*
 * Checks in one table how an area given in desktop points is moved, scaled and cut to the pixels
 * of a captured picture, and which inputs give no area at all.
 */
#include "shell/portal/portal_screen_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tolvarin::portal {
namespace {

TEST(AreaInPicture, PointsOfTheDesktopBecomePixelsOfThePicture) {
    using R = screenshots::ScreenRect;
    struct Case {
        const char* name;
        R area;
        R desktop;
        std::uint32_t width, height;
        std::optional<PixelArea> expected;
    };
    // Comparisons with NaN are false, so a range check that only looks for values too small or too
    // large would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The scale is picture size over desktop size. In the cut case 1280/640 = 2, so the area
    // starts at 1200,600, and only 1280-1200 = 80 by 720-600 = 120 pixels remain.
    const Case cases[] = {
        {"whole desktop, scale 1", {0, 0, 1280, 720}, {0, 0, 1280, 720}, 1280, 720, PixelArea{0, 0, 1280, 720}},
        {"whole desktop, scale 2", {0, 0, 640, 360}, {0, 0, 640, 360}, 1280, 720, PixelArea{0, 0, 1280, 720}},
        {"right monitor of two at scale 2", {640, 0, 640, 360}, {0, 0, 1280, 360}, 2560, 720,
         PixelArea{1280, 0, 1280, 720}},
        {"desktop that starts left of zero", {-100, 0, 100, 50}, {-100, 0, 200, 50}, 400, 100,
         PixelArea{0, 0, 200, 100}},
        {"area past the edge is cut", {600, 300, 100, 100}, {0, 0, 640, 360}, 1280, 720,
         PixelArea{1200, 600, 80, 120}},
        {"area outside", {700, 0, 10, 10}, {0, 0, 640, 360}, 1280, 720, std::nullopt},
        {"no desktop extent", {0, 0, 10, 10}, {0, 0, 0, 360}, 1280, 720, std::nullopt},
        {"empty picture", {0, 0, 10, 10}, {0, 0, 640, 360}, 0, 720, std::nullopt},
        {"not a number", {nan, 0, 10, 10}, {0, 0, 640, 360}, 1280, 720, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(area_in_picture(c.area, c.desktop, c.width, c.height), c.expected);
    }
}

}  // namespace
}  // namespace tolvarin::portal
