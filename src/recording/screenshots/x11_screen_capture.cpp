#include "recording/screenshots/x11_screen_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/platform/wayland_session.h"
#include "recording/screenshots/x11_shared_grab.h"
#include "recording/snip/snip_timing.h"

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

// Xlib's image described as the shared memory's pixels are.
SharedPixels pixels_of(XImage& image) {
    return SharedPixels{.data = image.data,
                        .width = image.width,
                        .height = image.height,
                        .bytes_per_line = image.bytes_per_line,
                        .bits_per_pixel = image.bits_per_pixel,
                        .lsb_first = image.byte_order == LSBFirst,
                        .red_mask = image.red_mask,
                        .green_mask = image.green_mask,
                        .blue_mask = image.blue_mask};
}

// Pixels of other sizes than 32 bits are read through Xlib's image, when
// there is one.
Result<RgbaImage> convert(const SharedPixels& image, XImage* xlib = nullptr) {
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
    if (packed32 && image.lsb_first && red.mask == 0xff0000 && green.mask == 0xff00 &&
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
                pixel = image.lsb_first
                            ? p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24)
                            : p[3] | (p[2] << 8) | (p[1] << 16) | (static_cast<unsigned long>(p[0]) << 24);
            } else if (xlib) {
                pixel = XGetPixel(xlib, x, y);
            } else {
                return fail(capture_error("unexpected image format"));
            }
            *dst++ = red.value(pixel);
            *dst++ = green.value(pixel);
            *dst++ = blue.value(pixel);
            *dst++ = 255;
        }
    }
    return out;
}

// The area in whole pixels of a screen of that size; nothing when it is
// empty there.
struct PixelArea {
    int left = 0, top = 0, width = 0, height = 0;
};

std::optional<PixelArea> pixel_area(const std::optional<ScreenRect>& area, double scale, int width, int height) {
    int left = 0, top = 0, right = width, bottom = height;
    if (area) {
        std::tie(left, right) = pixel_span(area->x, area->width, scale, width);
        std::tie(top, bottom) = pixel_span(area->y, area->height, scale, height);
    }
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelArea{left, top, right - left, bottom - top};
}

// The usual TrueColor layout, blue, green, red and a spare byte in memory,
// becomes RGBA where it lies: no second picture's worth of memory to fill.
bool rgba_in_place(SharedPixels& p) {
    if (p.bits_per_pixel != 32 || !p.lsb_first || p.red_mask != 0xff0000 || p.green_mask != 0xff00 ||
        p.blue_mask != 0xff)
        return false;
    for (int y = 0; y < p.height; ++y) {
        auto* px = reinterpret_cast<std::uint8_t*>(p.data) + std::size_t(y) * p.bytes_per_line;
        for (int x = 0; x < p.width; ++x, px += 4) {
            std::swap(px[0], px[2]);
            px[3] = 255;
        }
    }
    return true;
}

}  // namespace

X11CaptureConfig X11CaptureConfig::from_environment() {
    return X11CaptureConfig{.display = std::nullopt, .wayland_session = platform::is_wayland_session()};
}

Result<RgbaImage> X11ScreenCapture::grab(const std::optional<ScreenRect>& area, double scale) {
    if (config_.wayland_session) return fail(AppError(AppError::Kind::ScreenshotUnsupported));
    // Shared memory first; a server elsewhere, or one without it, sends the
    // pixels over the connection.
    if (auto shared = SharedScreen::open(config_.display)) {
        const auto at = pixel_area(area, scale, shared->width(), shared->height());
        if (!at) return fail(capture_error("no display"));
        if (const auto pixels = shared->read(at->left, at->top, at->width, at->height))
            return convert(*pixels);
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(config_.display ? config_.display->c_str() : nullptr));
    if (!display) return fail(capture_error("no display"));
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), root, &attributes) == 0) return fail(capture_error("no display"));

    // Reading outside the root window is a protocol error, which Xlib's
    // default handler answers by ending the process: cut the area first.
    const auto at = pixel_area(area, scale, attributes.width, attributes.height);
    if (!at) return fail(capture_error("no display"));
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display.get(), root, at->left, at->top,
                                                            static_cast<unsigned>(at->width),
                                                            static_cast<unsigned>(at->height), AllPlanes, ZPixmap));
    if (!image) return fail(capture_error("no pixels"));
    return convert(pixels_of(*image), image.get());
}

Result<void> X11ScreenCapture::grab_png(const std::optional<ScreenRect>& area, double scale,
                                        const std::filesystem::path& destination) {
    if (config_.wayland_session) return fail(AppError(AppError::Kind::ScreenshotUnsupported));
    if (auto shared = SharedScreen::open(config_.display)) {
        const auto at = pixel_area(area, scale, shared->width(), shared->height());
        if (!at) return fail(capture_error("no display"));
        if (auto pixels = shared->read(at->left, at->top, at->width, at->height)) {
            if (!rgba_in_place(*pixels)) return write_grabbed(TRY(convert(*pixels)), destination);
            snip::mark("screen grabbed");
            return write_grabbed(RgbaView{static_cast<std::uint32_t>(pixels->width),
                                          static_cast<std::uint32_t>(pixels->height),
                                          reinterpret_cast<const std::uint8_t*>(pixels->data),
                                          static_cast<std::size_t>(pixels->bytes_per_line)},
                                 destination);
        }
    }
    return ScreenCapture::grab_png(area, scale, destination);
}

}  // namespace tolvarin::screenshots
