#include "shell/tray/tray_icon.h"

#include <array>

namespace tolvarin::shell::tray {

namespace {

// The mark as the pages draw it: in a square of side 572.1 around the
// origin, two half-discs of radius 205 with their flat sides facing, moved
// apart by (17, 67.65) each, and the pair turned 45° clockwise.
constexpr double kMarkSide = 572.1;
constexpr double kDiscRadius = 205;
constexpr double kShiftAlong = 17;
constexpr double kShiftAcross = 67.65;
constexpr double kHalfRoot = 0.70710678118654752440;  // cos 45° and sin 45°

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kAccent{0xe6, 0xe0, 0x4b};  // the upper half
constexpr Rgb kText{0xf2, 0xf2, 0xf0};    // the lower half
constexpr Rgb kRimColour{0x0b, 0x0b, 0x0c};

constexpr int kBytes = kIconSize * kIconSize * 4;
constexpr double kUnitsPerPixel = kMarkSide / kIconSize;
constexpr double kRim = 1.5 * kUnitsPerPixel;  // the dark rim, inside the outline
constexpr int kSamples = 4;                    // per pixel and axis, for smooth edges

enum class Part { None, Rim, Upper, Lower };

// Which part of the mark covers a point of the icon, in pixels.
constexpr Part part_at(double x, double y) {
    // Into the mark's units, then turned back by the 45°.
    const double sx = (x - kIconSize / 2.0) * kUnitsPerPixel, sy = (y - kIconSize / 2.0) * kUnitsPerPixel;
    const double px = (sx + sy) * kHalfRoot, py = (sy - sx) * kHalfRoot;
    for (const bool upper : {true, false}) {
        const double sign = upper ? -1 : 1;
        const double qx = px - sign * kShiftAlong, qy = py - sign * kShiftAcross;
        const double away = sign * qy;  // distance from the flat side, into the half-disc
        const double reach = qx * qx + qy * qy;
        if (away < 0 || reach > kDiscRadius * kDiscRadius) continue;
        const double inner = kDiscRadius - kRim;
        if (away < kRim || reach > inner * inner) return Part::Rim;
        return upper ? Part::Upper : Part::Lower;
    }
    return Part::None;
}

constexpr std::array<std::uint8_t, kBytes> draw() {
    std::array<std::uint8_t, kBytes> pixels{};
    for (int row = 0; row < kIconSize; ++row) {
        for (int col = 0; col < kIconSize; ++col) {
            int hits = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Part part = part_at(col + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples);
                    if (part == Part::None) continue;
                    const Rgb colour = part == Part::Upper ? kAccent : part == Part::Lower ? kText : kRimColour;
                    ++hits;
                    r += colour.r;
                    g += colour.g;
                    b += colour.b;
                }
            }
            std::uint8_t* pixel = &pixels[(row * kIconSize + col) * 4];
            if (hits > 0) {
                pixel[0] = static_cast<std::uint8_t>((r + hits / 2) / hits);
                pixel[1] = static_cast<std::uint8_t>((g + hits / 2) / hits);
                pixel[2] = static_cast<std::uint8_t>((b + hits / 2) / hits);
            }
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
