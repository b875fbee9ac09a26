#include "recording/screenshots/screen_capture.h"

namespace tolvarin::screenshots {

Result<void> capture_screen(ScreenCapture& capture, const std::optional<ScreenRect>& area, double scale,
                            const std::filesystem::path& destination) {
    const RgbaImage image = TRY(capture.grab(area, scale));
    auto written = write_png(destination, whole(image));
    if (!written) {
        const PngWriteFailure& f = written.error();
        if (f.err != 0) return fail(AppError::from_errno(f.err));
        return fail(AppError::io("Could not save the screenshot: " + f.message));
    }
    return {};
}

}  // namespace tolvarin::screenshots
