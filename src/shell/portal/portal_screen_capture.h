#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "recording/screenshots/screen_capture.h"
#include "shell/portal/portal_screenshot.h"

namespace tolvarin::portal {

// The desktop's extent in points: the smallest rectangle around every
// monitor. Nothing when the monitors cannot be read.
using DesktopBounds = std::function<std::optional<screenshots::ScreenRect>()>;

// Screen capture in a Wayland session, through the Screenshot portal. The
// portal pictures the whole desktop in physical pixels; an area is cut out
// of that picture in proportion to the desktop's extent, so the scale the
// toolkit reports (XWayland reports 1 for every output) does not matter.
class PortalScreenCapture final : public screenshots::ScreenCapture {
public:
    PortalScreenCapture(std::shared_ptr<ScreenshotPortal> portal, DesktopBounds bounds)
        : portal_(std::move(portal)), bounds_(std::move(bounds)) {}

    // Without bounds, or when the area covers the whole desktop, the whole
    // picture.
    Result<screenshots::RgbaImage> grab(const std::optional<screenshots::ScreenRect>& area, double scale) override;
    // The portal's file itself when it is exactly the area.
    Result<void> grab_png(const std::optional<screenshots::ScreenRect>& area, double scale,
                          const std::filesystem::path& destination) override;

private:
    Result<screenshots::RgbaImage> cut(screenshots::RgbaImage picture,
                                       const std::optional<screenshots::ScreenRect>& area) const;

    std::shared_ptr<ScreenshotPortal> portal_;
    DesktopBounds bounds_;
};

// The part of a picture of the whole desktop (`desktop`, in points) that
// shows `area` (in points), in the picture's pixels, cut to the picture.
struct PixelArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelArea&, const PixelArea&) = default;
};
std::optional<PixelArea> area_in_picture(const screenshots::ScreenRect& area, const screenshots::ScreenRect& desktop,
                                         std::uint32_t picture_width, std::uint32_t picture_height);

}  // namespace tolvarin::portal
