#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tolvarin::test {

// A PNG file decoded with libpng directly, independent of the code under
// test: RGBA, 4 bytes a pixel, rows packed.
struct PngPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    // 0xRRGGBBAA of one pixel.
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const;
};

// Throws std::runtime_error when the file is not a readable PNG.
PngPixels read_png_pixels(const std::filesystem::path& path);

}  // namespace tolvarin::test
