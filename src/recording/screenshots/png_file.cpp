#include "recording/screenshots/png_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

#include "core/files/unique_fd.h"

namespace tolvarin::screenshots {
namespace {

// libpng's simplified interface keeps its state behind `opaque`, which
// png_image_free releases at any stage (and ignores when empty). Its errors
// come back as a result and a message, never as a jump out of our frames.
struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

RgbaView whole(const RgbaImage& image) {
    return RgbaView{image.width, image.height, image.pixels.data(), std::size_t{image.width} * 4};
}

std::expected<void, PngWriteFailure> write_png(const std::filesystem::path& path, const RgbaView& pixels) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(PngWriteFailure{errno, {}});
    File file(::fdopen(fd.get(), "wb"));
    if (!file) return std::unexpected(PngWriteFailure{errno, {}});
    fd.release();  // the stream owns it now

    PngImage png;
    png.image.width = pixels.width;
    png.image.height = pixels.height;
    png.image.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(pixels.row_bytes);  // components of one byte each
    if (!png_image_write_to_stdio(&png.image, file.get(), 0, pixels.first, stride, nullptr)) {
        return std::unexpected(PngWriteFailure{0, png.image.message});
    }
    // A delayed write error shows only when the buffered rest goes out.
    if (std::fclose(file.release()) != 0) return std::unexpected(PngWriteFailure{errno, {}});
    return {};
}

std::expected<RgbaImage, std::string> read_png(const std::filesystem::path& path) {
    PngImage png;
    if (!png_image_begin_read_from_file(&png.image, path.c_str())) return std::unexpected(png.image.message);
    png.image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = png.image.width;
    out.height = png.image.height;
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr)) {
        return std::unexpected(png.image.message);
    }
    return out;
}

}  // namespace tolvarin::screenshots
