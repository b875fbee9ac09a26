#pragma once

#include <filesystem>
#include <optional>

#include "core/error/result.h"
#include "recording/screenshots/png_file.h"

namespace tolvarin::screenshots {

// A rectangle of the desktop in points (device-independent pixels); one
// point is `scale` pixels of the screen.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Reads the pixels the screen shows. The snip overlay freezes the monitor
// under the cursor with it; the adapter is chosen by the composition root.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The pixels of `area` (the whole screen when absent), opaque. Refuses
    // with screenshot_unsupported where the session allows no capture.
    virtual Result<RgbaImage> grab(const std::optional<ScreenRect>& area, double scale) = 0;

    // The same pixels as a PNG file at `destination` (made as write_png
    // makes it, permission bits 0666 before the umask), made for speed:
    // someone waits to see it. By default `grab`'s pixels, encoded; a capture
    // whose source hands it a PNG of exactly the area may write that one as
    // it is.
    virtual Result<void> grab_png(const std::optional<ScreenRect>& area, double scale,
                                  const std::filesystem::path& destination);
};

// The grabbed pixels, encoded for speed, as `grab_png` writes them by default.
// A file that cannot be written is its io_error; an encoder failure is
// io_error "Could not save the screenshot: " + its message.
Result<void> write_grabbed(const RgbaView& pixels, const std::filesystem::path& destination);
inline Result<void> write_grabbed(const RgbaImage& image, const std::filesystem::path& destination) {
    return write_grabbed(whole(image), destination);
}

// Captures the area and writes it as a PNG at the destination (`grab_png`).
Result<void> capture_screen(ScreenCapture& capture, const std::optional<ScreenRect>& area, double scale,
                            const std::filesystem::path& destination);

}  // namespace tolvarin::screenshots
