#pragma once

#include <optional>
#include <string>

#include "recording/screenshots/screen_capture.h"

namespace tolvarin::screenshots {

struct X11CaptureConfig {
    // The X display to read, as in $DISPLAY; nothing reads $DISPLAY.
    std::optional<std::string> display;
    // Under Wayland an X client sees only its own windows (through
    // XWayland), so every capture is refused rather than saving a black
    // picture.
    bool wayland_session = false;

    // $DISPLAY and this process's session.
    static X11CaptureConfig from_environment();
};

// Reads the root window of an X display: the whole screen, all monitors.
// Each capture opens its own connection, so captures on several threads do
// not share one.
class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(X11CaptureConfig config) : config_(std::move(config)) {}

    // The area in points times the scale, rounded to whole pixels and cut to
    // the screen. Failures: screenshot_unsupported under Wayland, else
    // io_error "Could not capture the screen (" + reason + ")".
    Result<RgbaImage> grab(const std::optional<ScreenRect>& area, double scale) override;
    // Through the server's shared memory, the pixels are turned into RGBA
    // where the server left them and encoded from there.
    Result<void> grab_png(const std::optional<ScreenRect>& area, double scale,
                          const std::filesystem::path& destination) override;

private:
    X11CaptureConfig config_;
};

}  // namespace tolvarin::screenshots
