#include "recording/screenshots/png_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

#include "core/files/folder_writes.h"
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

std::expected<void, PngWriteFailure> write_png(const std::filesystem::path& path, const RgbaView& pixels,
                                               PngEffort effort) {
    auto fd = atomic::create_fresh(path);
    if (!fd) return std::unexpected(PngWriteFailure{fd.error(), {}});
    File file(::fdopen(fd->get(), "wb"));
    if (!file) return std::unexpected(PngWriteFailure{errno, {}});
    fd->release();  // the stream owns it now

    PngImage png;
    png.image.width = pixels.width;
    png.image.height = pixels.height;
    png.image.format = PNG_FORMAT_RGBA;
    // No row filters and a low zlib level.
    if (effort == PngEffort::Fast) png.image.flags |= PNG_IMAGE_FLAG_FAST;
    const auto stride = static_cast<png_int_32>(pixels.row_bytes);  // components of one byte each
    if (!png_image_write_to_stdio(&png.image, file.get(), 0, pixels.first, stride, nullptr)) {
        return std::unexpected(PngWriteFailure{0, png.image.message});
    }
    // A delayed write error shows only when the buffered rest goes out.
    if (std::fclose(file.release()) != 0) return std::unexpected(PngWriteFailure{errno, {}});
    return {};
}

namespace {

// The rest of a read that png_image_begin_read_* started.
std::expected<RgbaImage, std::string> finish_read(PngImage& png) {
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

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t v = 0;
    for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

}  // namespace

std::expected<RgbaImage, std::string> read_png(const std::filesystem::path& path) {
    PngImage png;
    if (!png_image_begin_read_from_file(&png.image, path.c_str())) return std::unexpected(png.image.message);
    return finish_read(png);
}

std::expected<RgbaImage, std::string> read_png_bytes(std::string_view bytes) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) {
        return std::unexpected(png.image.message);
    }
    return finish_read(png);
}

std::optional<PngSize> png_size(std::string_view bytes) {
    // The signature, then the first chunk, which must be the header: its
    // length (13), its type, then the width and height.
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    return PngSize{big_endian(bytes.substr(16, 4)), big_endian(bytes.substr(20, 4))};
}

std::expected<void, int> write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    auto fd = atomic::create_fresh(path);
    if (!fd) return std::unexpected(fd.error());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd->get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (int err = fd->close(); err != 0) return std::unexpected(err);
    return {};
}

std::expected<void, int> copy_to_new_file(const std::filesystem::path& source,
                                          const std::filesystem::path& destination) {
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) return std::unexpected(errno);
    auto to = atomic::create_fresh(destination);
    if (!to) return std::unexpected(to.error());
    if (auto copied = atomic::copy_contents(from.get(), to->get()); !copied) return copied;
    if (int err = to->close(); err != 0) return std::unexpected(err);
    return {};
}

}  // namespace tolvarin::screenshots
