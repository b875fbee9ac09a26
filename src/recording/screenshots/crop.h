#pragma once

#include <filesystem>

#include "core/error/result.h"
#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::screenshots {

// Saves the part of the source PNG that the area covers as a PNG at the
// destination. The whole area copies the file byte for byte. An area that
// covers no pixel is io_error "The screenshot area is empty".
Result<void> crop_png(const std::filesystem::path& source, const SnipArea& area,
                      const std::filesystem::path& destination);

}  // namespace tolvarin::screenshots
