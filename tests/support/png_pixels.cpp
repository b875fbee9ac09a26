/*
 * Decodes a PNG through libpng's simplified API into one packed RGBA buffer, from which at() picks
 * single pixels.
 */
#include "support/png_pixels.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <png.h>

namespace tolvarin::test {

std::uint32_t PngPixels::at(std::uint32_t x, std::uint32_t y) const {
    if (x >= width || y >= height) throw std::out_of_range("pixel outside the image");
    // Widened to size_t before multiplying, so large images do not wrap at 32 bits. In an image 10
    // wide, pixel (3, 2) starts at (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

PngPixels read_png_pixels(const std::filesystem::path& path) {
    png_image image;
    // libpng requires a zeroed struct with the version set before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        png_image_free(&image);
        throw std::runtime_error("not a PNG: " + path.string() + ": " + image.message);
    }
    // Set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    PngPixels out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot decode " + path.string() + ": " + message);
    }
    return out;
}

}  // namespace tolvarin::test
