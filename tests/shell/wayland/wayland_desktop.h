#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "recording/screenshots/png_file.h"
#include "support/sway_session.h"

namespace tolvarin::test {

// The output's background in the Wayland tests: 8 × 4 blocks, each of its
// own colour, so that a picture of any part of the screen tells where it
// came from.
inline constexpr std::uint32_t kBlocksAcross = 8;
inline constexpr std::uint32_t kBlocksDown = 4;

// 0xRRGGBBAA of the block at (column, row).
inline std::uint32_t block_colour(std::uint32_t column, std::uint32_t row) {
    const std::uint32_t r = 30 + column * 28, g = 40 + row * 60, b = 200 - column * 20;
    return r << 24 | g << 16 | b << 8 | 0xff;
}

// The colour the background has at a physical pixel of a width × height
// output.
inline std::uint32_t background_at(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    return block_colour(x * kBlocksAcross / width, y * kBlocksDown / height);
}

// Writes the background picture for a width × height output; answers its
// path.
inline std::filesystem::path write_background(const std::filesystem::path& file, std::uint32_t width,
                                              std::uint32_t height) {
    screenshots::RgbaImage image{width, height, {}};
    image.pixels.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = background_at(x, y, width, height);
            image.pixels.insert(image.pixels.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), 255});
        }
    if (!screenshots::write_png(file, screenshots::whole(image))) throw std::runtime_error("background not written");
    return file;
}

// The centre pixel of every block, as (x, y) in a width × height picture.
template <class F>
void for_each_block_centre(std::uint32_t width, std::uint32_t height, F&& f) {
    for (std::uint32_t row = 0; row < kBlocksDown; ++row)
        for (std::uint32_t column = 0; column < kBlocksAcross; ++column)
            f(column, row, (2 * column + 1) * width / (2 * kBlocksAcross), (2 * row + 1) * height / (2 * kBlocksDown));
}

}  // namespace tolvarin::test
