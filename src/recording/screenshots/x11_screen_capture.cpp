#include "recording/screenshots/x11_screen_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/platform/wayland_session.h"

namespace tolvarin::screenshots {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

AppError capture_error(std::string_view reason) {
    return AppError::io("Could not capture the screen (" + std::string(reason) + ")");
}

// One colour channel of a TrueColor pixel: where its bits sit and how many.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(unsigned long m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    std::uint8_t value(unsigned long pixel) const {
        const unsigned long v = (pixel & mask) >> shift;
        if (bits == 8) return static_cast<std::uint8_t>(v);
        if (bits > 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        return static_cast<std::uint8_t>(v * 255 / ((1ul << bits) - 1));
    }
};

// One axis of the area in whole pixels of the screen: first and one past the
// last, cut to 0 … extent.
std::pair<int, int> pixel_span(double start, double size, double scale, int extent) {
    auto edge = [extent](double v) {
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::clamp(std::round(v), 0.0, static_cast<double>(extent)));
    };
    return {edge(start * scale), edge((start + size) * scale)};
}

Result<RgbaImage> convert(const XImage& image) {
    const Channel red(image.red_mask), green(image.green_mask), blue(image.blue_mask);
    if (red.bits == 0 || green.bits == 0 || blue.bits == 0) return fail(capture_error("unexpected image format"));
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(image.width);
    out.height = static_cast<std::uint32_t>(image.height);
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    std::uint8_t* dst = out.pixels.data();
    const bool packed32 = image.bits_per_pixel == 32;
    // The usual TrueColor layout (blue, green, red, unused in memory): a
    // byte swap a pixel, which the compiler does many at a time.
    if (packed32 && image.byte_order == LSBFirst && red.mask == 0xff0000 && green.mask == 0xff00 &&
        blue.mask == 0xff) {
        for (int y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image.data) + std::size_t(y) * image.bytes_per_line;
            for (int x = 0; x < image.width; ++x, row += 4, dst += 4) {
                dst[0] = row[2];
                dst[1] = row[1];
                dst[2] = row[0];
                dst[3] = 255;
            }
        }
        return out;
    }
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.data) + std::size_t(y) * image.bytes_per_line;
        for (int x = 0; x < image.width; ++x) {
            unsigned long pixel;
            if (packed32) {
                const std::uint8_t* p = row + std::size_t(x) * 4;
                pixel = image.byte_order == LSBFirst
                            ? p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24)
                            : p[3] | (p[2] << 8) | (p[1] << 16) | (static_cast<unsigned long>(p[0]) << 24);
            } else {
                pixel = XGetPixel(const_cast<XImage*>(&image), x, y);
            }
            *dst++ = red.value(pixel);
            *dst++ = green.value(pixel);
            *dst++ = blue.value(pixel);
            *dst++ = 255;
        }
    }
    return out;
}

}  // namespace

X11CaptureConfig X11CaptureConfig::from_environment() {
    return X11CaptureConfig{.display = std::nullopt, .wayland_session = platform::is_wayland_session()};
}

Result<RgbaImage> X11ScreenCapture::grab(const std::optional<ScreenRect>& area, double scale) {
    if (config_.wayland_session) return fail(AppError(AppError::Kind::ScreenshotUnsupported));
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(config_.display ? config_.display->c_str() : nullptr));
    if (!display) return fail(capture_error("no display"));
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), root, &attributes) == 0) return fail(capture_error("no display"));

    // Reading outside the root window is a protocol error, which Xlib's
    // default handler answers by ending the process: cut the area first.
    int left = 0, top = 0, right = attributes.width, bottom = attributes.height;
    if (area) {
        std::tie(left, right) = pixel_span(area->x, area->width, scale, attributes.width);
        std::tie(top, bottom) = pixel_span(area->y, area->height, scale, attributes.height);
    }
    if (right <= left || bottom <= top) return fail(capture_error("no display"));

    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display.get(), root, left, top,
                                                            static_cast<unsigned>(right - left),
                                                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap));
    if (!image) return fail(capture_error("no pixels"));
    return convert(*image);
}

}  // namespace tolvarin::screenshots
