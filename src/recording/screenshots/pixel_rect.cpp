/*
 * Maps an area in fractions of an image to whole pixels, each axis on its own through span_of.
 */
#include "recording/screenshots/pixel_rect.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvarin::screenshots {
namespace {

// The first and one-past-last pixel of one axis.
std::pair<std::uint32_t, std::uint32_t> span_of(double start, double size, std::uint32_t extent) {
    const double a = start * extent;
    const double b = (start + size) * extent;
    auto edge = [extent](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, static_cast<double>(extent)));
    };
    // A negative size swaps the ends: start 0.75 and size -0.5 over 100 pixels give 25 to 75.
    return {edge(std::min(a, b)), edge(std::max(a, b))};
}

}  // namespace

std::optional<PixelRect> pixel_rect(const SnipArea& area, std::uint32_t image_width, std::uint32_t image_height) {
    // Clamping lets NaN through, and casting it to an integer is undefined.
    for (double v : {area.x, area.y, area.w, area.h}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    if (image_width == 0 || image_height == 0) return std::nullopt;
    const auto [left, right] = span_of(area.x, area.w, image_width);
    const auto [top, bottom] = span_of(area.y, area.h, image_height);
    // Start 0.5 and size 0.004 over 100 pixels round to 50 twice, so nothing is covered.
    if (right == left || bottom == top) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace tolvarin::screenshots
