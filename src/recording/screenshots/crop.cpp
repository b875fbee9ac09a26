/*
 * Cuts an area given in fractions out of a PNG: the file is decoded, pixel_rect turns the
 * fractions into pixels, and a view into the decoded buffer is encoded without copying rows.
 */
#include "recording/screenshots/crop.h"

#include "recording/screenshots/pixel_rect.h"
#include "recording/screenshots/png_file.h"

namespace tolvarin::screenshots {
namespace {

AppError save_error(std::string_view message) {
    return AppError::io("Could not save the screenshot: " + std::string(message));
}

}  // namespace

Result<void> crop_png(const std::filesystem::path& source, const SnipArea& area,
                      const std::filesystem::path& destination) {
    // Exact comparison: an area even slightly off takes the decoding path below.
    if (area.x == 0 && area.y == 0 && area.w == 1 && area.h == 1) {
        if (auto copied = copy_to_new_file(source, destination); !copied) {
            return fail(AppError::from_errno(copied.error()));
        }
        return {};
    }
    auto image = read_png(source);
    if (!image) return fail(save_error(image.error()));
    std::optional<PixelRect> rect = pixel_rect(area, image->width, image->height);
    if (!rect) return fail(AppError::io("The screenshot area is empty"));

    const RgbaView all = whole(*image);
    // The row step stays that of the full image. At 100 pixels wide, x 10 and y 2 start at byte 2
    // * 400 + 40 = 840.
    const RgbaView part{rect->width, rect->height, all.first + rect->y * all.row_bytes + std::size_t{rect->x} * 4,
                        all.row_bytes};
    auto written = write_png(destination, part);
    if (!written) {
        const PngWriteFailure& f = written.error();
        return fail(save_error(f.err != 0 ? io_kind_name(io_kind_from_errno(f.err)) : f.message));
    }
    return {};
}

}  // namespace tolvarin::screenshots
