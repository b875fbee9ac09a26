#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "recording/screenshots/png_file.h"

// The desktop portal's Screenshot interface, the one way a Wayland desktop
// lets a program read the screen.
namespace tolvarin::portal {

struct ScreenshotConfig {
    // The session bus to reach the portal on; empty: this process's.
    std::string bus_address;
    // How long to wait for the answer. The first screenshot on some desktops
    // asks the user, and a desktop whose portal back-end has no shell to ask
    // never answers at all.
    std::chrono::milliseconds timeout{60'000};
};

// Takes a screenshot of the whole desktop without asking the user to pick
// anything, in physical pixels, and decodes it. The portal writes the file
// where it likes; it is opened and removed at once, so no picture of the
// screen is left behind. Blocks the calling thread (never the main loop's).
// Failures: io_error "Could not capture the screen (" + reason + ")".
Result<screenshots::RgbaImage> take_screenshot(const ScreenshotConfig& config);
// The same picture as the portal wrote it (a PNG), not decoded.
Result<std::string> take_screenshot_png(const ScreenshotConfig& config);
// Decodes a picture the portal wrote; failures as take_screenshot's.
Result<screenshots::RgbaImage> decode_screenshot(std::string_view png);

// The portal as this run uses it: screen captures and the permission
// question share it, so that a desktop that keeps no permission (it lets
// every program take screenshots) still reads as allowed once one worked.
class ScreenshotPortal {
public:
    explicit ScreenshotPortal(ScreenshotConfig config) : config_(std::move(config)) {}

    Result<screenshots::RgbaImage> take();
    Result<std::string> take_png();
    // Whether a screenshot through the portal worked in this run.
    bool worked_once() const { return worked_.load(); }
    const ScreenshotConfig& config() const { return config_; }

private:
    const ScreenshotConfig config_;
    std::atomic<bool> worked_{false};
};

}  // namespace tolvarin::portal
