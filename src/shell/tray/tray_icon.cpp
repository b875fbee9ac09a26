#include "shell/tray/tray_icon.h"

#include <array>

namespace tolvarin::shell::tray {

namespace {

constexpr int kBytes = kIconSize * kIconSize * 4;
constexpr double kCenter = kIconSize / 2.0;
constexpr double kRadius = 10.5;      // the capsule is 21 pixels wide and the full height tall
constexpr double kHalfGap = 1.25;     // half the gap's width, across the diagonal
constexpr double kRim = 1.75;         // the dark rim's width, inside the outline
constexpr int kSamples = 4;           // per pixel and axis, for smooth edges

// The glyph, or with `inset` its inside that far from every edge.
constexpr bool covered(double x, double y, double inset = 0) {
    // The capsule: a vertical segment's points within the radius.
    double spine = y < kRadius ? kRadius : (y > kIconSize - kRadius ? kIconSize - kRadius : y);
    double dx = x - kCenter, dy = y - spine;
    double radius = kRadius - inset;
    if (dx * dx + dy * dy > radius * radius) return false;
    // The gap along x + y = size, measured square to the line.
    double across = (x - kCenter) + (y - kCenter);
    double half_gap = kHalfGap + inset;
    return across * across > 2 * half_gap * half_gap;
}

constexpr std::array<std::uint8_t, kBytes> draw() {
    std::array<std::uint8_t, kBytes> pixels{};
    for (int row = 0; row < kIconSize; ++row) {
        for (int col = 0; col < kIconSize; ++col) {
            int hits = 0, inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = col + (sx + 0.5) / kSamples, y = row + (sy + 0.5) / kSamples;
                    if (covered(x, y)) ++hits;
                    if (covered(x, y, kRim)) ++inside;
                }
            }
            std::uint8_t* pixel = &pixels[(row * kIconSize + col) * 4];
            const auto light = static_cast<std::uint8_t>(hits ? (inside * 255 + hits / 2) / hits : 0);
            pixel[0] = pixel[1] = pixel[2] = light;
            pixel[3] = static_cast<std::uint8_t>((hits * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return pixels;
}

// Drawn by the compiler: the program carries the finished pixels.
constexpr std::array<std::uint8_t, kBytes> kPixels = draw();

}  // namespace

std::span<const std::uint8_t> tray_icon_rgba() { return kPixels; }

}  // namespace tolvarin::shell::tray
