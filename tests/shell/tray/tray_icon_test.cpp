#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "shell/tray/tray_icon.h"

namespace tolvarin::shell::tray {
namespace {

std::array<int, 4> rgba_at(int x, int y) {
    const auto* p = &tray_icon_rgba()[(y * kIconSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The same mark as the windows' icon, filling most of the icon: a disc cut along
// the diagonal from upper left to lower right, the accent yellow above the
// cut and white below it.
TEST(TrayIcon, TheMarkOfTheWindowsInItsColours) {
    ASSERT_EQ(tray_icon_rgba().size(), 4096u);

    int left = kIconSize, right = -1, top = kIconSize, bottom = -1;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            if (rgba_at(x, y)[3] < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_GE(right - left + 1, 24);
    EXPECT_GE(bottom - top + 1, 24);

    // The cut runs through the middle from upper left to lower right.
    for (auto [x, y] : {std::pair{16, 16}, std::pair{11, 11}, std::pair{21, 21}, std::pair{4, 4}, std::pair{28, 28}})
        EXPECT_LT(rgba_at(x, y)[3], 32) << x << "," << y;
    // Upper right in the accent (#e6e04b), lower left in white (#f2f2f0).
    for (auto [x, y] : {std::pair{20, 8}, std::pair{24, 12}, std::pair{22, 6}})
        EXPECT_EQ(rgba_at(x, y), (std::array<int, 4>{0xe6, 0xe0, 0x4b, 255})) << x << "," << y;
    for (auto [x, y] : {std::pair{8, 20}, std::pair{12, 24}, std::pair{9, 25}})
        EXPECT_EQ(rgba_at(x, y), (std::array<int, 4>{0xf2, 0xf2, 0xf0, 255})) << x << "," << y;
}

// No panel tints the icon: it must show on a black bar and on a white one.
TEST(TrayIcon, ShowsOnDarkAndLightPanels) {
    int on_black = 0, on_white = 0;
    for (int i = 0; i < kIconSize * kIconSize; ++i) {
        const auto [r, g, b, a] = rgba_at(i % kIconSize, i / kIconSize);
        const int light = std::max({r, g, b});
        const int over_black = light * a / 255, over_white = (light * a + 255 * (255 - a)) / 255;
        if (over_black > 200) ++on_black;
        if (over_white < 55) ++on_white;
    }
    EXPECT_GT(on_black, 150);
    EXPECT_GT(on_white, 100);
}

}  // namespace
}  // namespace tolvarin::shell::tray
