#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "shell/tray/tray_icon.h"

namespace tolvarin::shell::tray {
namespace {

std::uint8_t alpha(int x, int y) { return tray_icon_rgba()[(y * kIconSize + x) * 4 + 3]; }
std::uint8_t grey(int x, int y) { return tray_icon_rgba()[(y * kIconSize + x) * 4]; }

TEST(TrayIcon, CapsuleCutByADiagonalGap) {
    const auto pixels = tray_icon_rgba();
    ASSERT_EQ(pixels.size(), 4096u);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_TRUE(pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2]) << "pixel " << i / 4;
    }

    // About 21 pixels wide, the full 32 high.
    int left = kIconSize, right = -1, top = kIconSize, bottom = -1;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            if (alpha(x, y) < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_NEAR(right - left + 1, 21, 1);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, kIconSize - 1);

    // The gap runs from upper right to lower left through the middle; beside
    // it the glyph is solid.
    for (auto [x, y] : {std::pair{24, 8}, std::pair{16, 16}, std::pair{8, 24}}) EXPECT_LT(alpha(x, y), 64) << x << "," << y;
    for (auto [x, y] : {std::pair{24, 12}, std::pair{12, 12}, std::pair{20, 20}, std::pair{8, 20}})
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
}

// No panel tints the icon: it must show on a black bar and on a white one.
// Its inside is white and its rim black, along the outline and the gap.
TEST(TrayIcon, WhiteInsideABlackRimShowsOnDarkAndLightPanels) {
    for (auto [x, y] : {std::pair{12, 12}, std::pair{20, 20}, std::pair{16, 4}, std::pair{16, 27}})
        EXPECT_EQ(grey(x, y), 255) << x << "," << y;
    // Left and right edges, the rounded top, and both sides of the gap.
    for (auto [x, y] : {std::pair{6, 16}, std::pair{25, 16}, std::pair{16, 0}, std::pair{12, 16}, std::pair{18, 16}}) {
        EXPECT_GT(alpha(x, y), 128) << x << "," << y;
        EXPECT_LT(grey(x, y), 96) << x << "," << y;
    }
    // Against either panel, some of the glyph differs clearly from it.
    int on_black = 0, on_white = 0;
    for (int i = 0; i < kIconSize * kIconSize; ++i) {
        const int a = tray_icon_rgba()[i * 4 + 3], g = tray_icon_rgba()[i * 4];
        const int over_black = g * a / 255, over_white = (g * a + 255 * (255 - a)) / 255;
        if (over_black > 200) ++on_black;
        if (over_white < 55) ++on_white;
    }
    EXPECT_GT(on_black, 150);
    EXPECT_GT(on_white, 100);
}

}  // namespace
}  // namespace tolvarin::shell::tray
