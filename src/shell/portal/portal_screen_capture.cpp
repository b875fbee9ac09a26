#include "shell/portal/portal_screen_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvarin::portal {
namespace {

// One axis: the first pixel and one past the last, cut to 0 … extent.
std::pair<std::uint32_t, std::uint32_t> span(double start, double size, double origin, double ratio,
                                             std::uint32_t extent) {
    auto edge = [&](double v) {
        const double px = std::round((v - origin) * ratio);
        if (std::isnan(px)) return std::uint32_t{0};
        return static_cast<std::uint32_t>(std::clamp(px, 0.0, static_cast<double>(extent)));
    };
    return {edge(start), edge(start + size)};
}

}  // namespace

std::optional<PixelArea> area_in_picture(const screenshots::ScreenRect& area, const screenshots::ScreenRect& desktop,
                                         std::uint32_t picture_width, std::uint32_t picture_height) {
    if (!(desktop.width > 0) || !(desktop.height > 0) || picture_width == 0 || picture_height == 0)
        return std::nullopt;
    const auto [left, right] = span(area.x, area.width, desktop.x, picture_width / desktop.width, picture_width);
    const auto [top, bottom] = span(area.y, area.height, desktop.y, picture_height / desktop.height, picture_height);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelArea{left, top, right - left, bottom - top};
}

namespace {

// The part of the picture that shows `area`; nothing when it is the whole
// picture (no area, no bounds to place it in, or an area over all of it).
Result<std::optional<PixelArea>> part_of(const std::optional<screenshots::ScreenRect>& area,
                                         const DesktopBounds& bounds, std::uint32_t width, std::uint32_t height) {
    if (!area || !bounds) return std::optional<PixelArea>();
    const std::optional<screenshots::ScreenRect> desktop = bounds();
    if (!desktop) return std::optional<PixelArea>();
    const auto part = area_in_picture(*area, *desktop, width, height);
    if (!part) return fail(AppError::io("Could not capture the screen (no display)"));
    if (part->width == width && part->height == height) return std::optional<PixelArea>();
    return part;
}

}  // namespace

Result<void> PortalScreenCapture::grab_png(const std::optional<screenshots::ScreenRect>& area, double,
                                           const std::filesystem::path& destination) {
    // The portal's own file as it is when it shows just the area, as it does
    // on a desktop of one monitor: no decoding, and no encoding, while the
    // user waits for the frozen screen.
    const std::string png = TRY(portal_->take_png());
    if (const std::optional<screenshots::PngSize> size = screenshots::png_size(png)) {
        if (!TRY(part_of(area, bounds_, size->width, size->height))) {
            if (auto written = screenshots::write_bytes(destination, png); !written) {
                return fail(AppError::from_errno(written.error()));
            }
            return {};
        }
    }
    return screenshots::write_grabbed(TRY(cut(TRY(decode_screenshot(png)), area)), destination);
}

Result<screenshots::RgbaImage> PortalScreenCapture::grab(const std::optional<screenshots::ScreenRect>& area, double) {
    return cut(TRY(portal_->take()), area);
}

Result<screenshots::RgbaImage> PortalScreenCapture::cut(screenshots::RgbaImage picture,
                                                        const std::optional<screenshots::ScreenRect>& area) const {
    const std::optional<PixelArea> part = TRY(part_of(area, bounds_, picture.width, picture.height));
    if (!part) return picture;

    screenshots::RgbaImage out;
    out.width = part->width;
    out.height = part->height;
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    for (std::uint32_t row = 0; row < out.height; ++row) {
        const std::uint8_t* from =
            picture.pixels.data() + (std::size_t{part->y + row} * picture.width + part->x) * 4;
        std::memcpy(out.pixels.data() + std::size_t{row} * out.width * 4, from, std::size_t{out.width} * 4);
    }
    return out;
}

}  // namespace tolvarin::portal
