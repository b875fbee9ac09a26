#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// 8-bit RGBA pictures and their PNG files. libpng stays inside this
// module's .cpp files.
namespace tolvarin::screenshots {

// Four bytes a pixel (red, green, blue, alpha), rows packed.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A rectangle of pixels inside a larger buffer: `row_bytes` apart.
struct RgbaView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* first = nullptr;
    std::size_t row_bytes = 0;
};

RgbaView whole(const RgbaImage& image);

// Why writing a PNG failed: the file could not be created or written
// (`err`, an errno value), or the encoder refused (`message`).
struct PngWriteFailure {
    int err = 0;
    std::string message;
};

// How hard the encoder works: the smallest file, or a larger file made
// several times faster (for a picture someone is waiting to see).
enum class PngEffort { Small, Fast };

// Creates the file as a file of its own (permission bits 0666 before the
// umask; whatever the name held is removed, never written through, see
// atomic::create_fresh) and writes the pixels as an 8-bit RGBA PNG.
std::expected<void, PngWriteFailure> write_png(const std::filesystem::path& path, const RgbaView& pixels,
                                               PngEffort effort = PngEffort::Small);

// Decodes any PNG into RGBA; on failure the decoder's message.
std::expected<RgbaImage, std::string> read_png(const std::filesystem::path& path);
std::expected<RgbaImage, std::string> read_png_bytes(std::string_view bytes);

// The width and height a PNG's header gives, without decoding it; nothing
// when the bytes do not begin a PNG.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::optional<PngSize> png_size(std::string_view bytes);

// Creates the file as write_png does and writes the bytes; on failure the
// errno value.
std::expected<void, int> write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Creates `destination` as write_png does and copies the file at `source`
// into it; on failure the errno value.
std::expected<void, int> copy_to_new_file(const std::filesystem::path& source,
                                          const std::filesystem::path& destination);

}  // namespace tolvarin::screenshots
