#pragma once

#include <cstdint>
#include <optional>

#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::screenshots {

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels of an image that a drawn area covers: each edge rounded to the
// nearest pixel (halves away from zero) and kept inside the image. Nothing
// when a value is not finite, the image is empty or the area covers no whole
// pixel in either direction.
std::optional<PixelRect> pixel_rect(const SnipArea& area, std::uint32_t image_width, std::uint32_t image_height);

}  // namespace tolvarin::screenshots
