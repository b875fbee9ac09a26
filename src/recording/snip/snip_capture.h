#pragma once

#include <chrono>
#include <filesystem>

#include "core/error/result.h"
#include "recording/screenshots/screen_capture.h"
#include "recording/snip/snip_host.h"
#include "recording/snip/snipper.h"

namespace tolvarin::snip {

// How long the overlay may take: it is shown at the latest after
// `first_wait`, and the user has `deadline` in all to choose.
struct SnipTimes {
    std::chrono::milliseconds first_wait{1500};
    std::chrono::milliseconds deadline{600'000};
};

// Freezes the monitor under the cursor into an image in the cache folder,
// shows it full-screen in the "snip" overlay, waits for the user to draw an
// area and saves that part of the frozen image as a PNG at `destination`.
// Answers true when it saved, false when the user cancelled, nobody answered
// in time or a newer snip began (nothing is written then). Blocks its thread
// for up to `deadline`. The frozen image is always removed again, and the
// application that had the keyboard before gets it back.
Result<bool> capture(SnipHost& host, screenshots::ScreenCapture& screen, Snipper& snipper,
                     const std::filesystem::path& destination, const SnipTimes& times = {});

}  // namespace tolvarin::snip
