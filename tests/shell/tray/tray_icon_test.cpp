#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "shell/tray/tray_icon.h"

namespace tolvarin::shell::tray {
namespace {

std::uint8_t alpha(int x, int y) { return tray_icon_rgba()[(y * kIconSize + x) * 4 + 3]; }

TEST(TrayIcon, BlackCapsuleCutByADiagonalGap) {
    const auto pixels = tray_icon_rgba();
    ASSERT_EQ(pixels.size(), 4096u);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << "pixel " << i / 4;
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

}  // namespace
}  // namespace tolvarin::shell::tray
