#include "recording/screenshots/screen_capture.h"

namespace tolvarin::screenshots {

Result<void> write_grabbed(const RgbaImage& image, const std::filesystem::path& destination) {
    auto written = write_png(destination, whole(image), PngEffort::Fast);
    if (!written) {
        const PngWriteFailure& f = written.error();
        if (f.err != 0) return fail(AppError::from_errno(f.err));
        return fail(AppError::io("Could not save the screenshot: " + f.message));
    }
    return {};
}

Result<void> ScreenCapture::grab_png(const std::optional<ScreenRect>& area, double scale,
                                     const std::filesystem::path& destination) {
    return write_grabbed(TRY(grab(area, scale)), destination);
}

Result<void> capture_screen(ScreenCapture& capture, const std::optional<ScreenRect>& area, double scale,
                            const std::filesystem::path& destination) {
    return capture.grab_png(area, scale, destination);
}

}  // namespace tolvarin::screenshots
