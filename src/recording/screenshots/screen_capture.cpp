/*
 * Writes grabbed screen pixels as a PNG encoded for speed. capture_screen goes through the virtual
 * grab_png, whose default takes the pixels from grab and passes them to write_grabbed.
 */
#include "recording/screenshots/screen_capture.h"

#include "recording/snip/snip_timing.h"

namespace tolvarin::screenshots {

Result<void> write_grabbed(const RgbaView& pixels, const std::filesystem::path& destination) {
    auto written = write_png(destination, pixels, PngEffort::Fast);
    if (!written) {
        const PngWriteFailure& f = written.error();
        // A nonzero err is a system error; with zero, only the encoder's message tells what
        // failed.
        if (f.err != 0) return fail(AppError::from_errno(f.err));
        return fail(AppError::io("Could not save the screenshot: " + f.message));
    }
    return {};
}

Result<void> ScreenCapture::grab_png(const std::optional<ScreenRect>& area, double scale,
                                     const std::filesystem::path& destination) {
    // A failed grab returns here, before the destination is touched.
    const RgbaImage image = TRY(grab(area, scale));
    snip::mark("screen grabbed");
    return write_grabbed(image, destination);
}

Result<void> capture_screen(ScreenCapture& capture, const std::optional<ScreenRect>& area, double scale,
                            const std::filesystem::path& destination) {
    return capture.grab_png(area, scale, destination);
}

}  // namespace tolvarin::screenshots
