/*
 * Runs one area snip from start to end on the calling thread. The monitor's picture goes to a file
 * in the cache folder, the overlay page is told to show that file, and the thread then blocks in
 * wait_choice until an area, a cancel or a timeout comes back. The Snipper links the two sides:
 * begin opens the channel that the page's answers arrive on, and end closes it. The order matters
 * throughout, since each step relies on the file, window or session that the one before it made.
 */
#include "recording/snip/snip_capture.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

#include "recording/screenshots/crop.h"
#include "recording/snip/place.h"
#include "recording/snip/snip_timing.h"
#include "recording/snip/wait_choice.h"

namespace tolvarin::snip {
namespace {

constexpr std::string_view kFrozenPrefix = "frozen-screen-";

constexpr std::string_view kNoDisplay = "No display found to capture";
constexpr std::string_view kNoWindow = "No screenshot window";
constexpr std::string_view kWindowFailed = "Could not open the screenshot window: ";

// Frozen images that an earlier run left behind (a crash, a kill).
void sweep_frozen(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be listed only skips the sweep; the capture goes on.
    if (ec) return;
    // A failed increment turns the iterator into the end iterator, so an error midway stops the
    // loop.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The prefix has 14 characters, so a name of 13 or fewer cannot match.
        if (name.size() <= 13 || !name.starts_with(kFrozenPrefix)) continue;
        if (it->is_directory(ec)) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

// Removes the frozen image however the capture ends.
class FrozenFile {
public:
    explicit FrozenFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~FrozenFile() {
        // The picture may never have been written; a missing file is no error here.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would remove the file a second time, while the other object still counts on it.
    FrozenFile(const FrozenFile&) = delete;
    FrozenFile& operator=(const FrozenFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The monitor's rectangle in points.
screenshots::ScreenRect points_of(const windows::Monitor& monitor, double scale) {
    return screenshots::ScreenRect{
        .x = monitor.position.x / scale,
        .y = monitor.position.y / scale,
        .width = monitor.size.width / scale,
        .height = monitor.size.height / scale,
    };
}

}  // namespace

Result<bool> capture(SnipHost& host, screenshots::ScreenCapture& screen, Snipper& snipper,
                     const std::filesystem::path& destination, const SnipTimes& times) {
    mark("capture started");
    const std::optional<windows::Monitor> monitor = host.monitor_under_cursor();
    if (!monitor) return fail(AppError::io(std::string(kNoDisplay)));

    auto cache = host.cache_folder();
    if (!cache) return fail(AppError::io(std::move(cache).error()));
    std::error_code ec;
    std::filesystem::create_directories(*cache, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    sweep_frozen(*cache);

    // The first capture of process 4242 gets "frozen-screen-4242-0.png".
    const std::string name = std::string(kFrozenPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(snipper.next_frozen_number()) + ".png";
    // Stands before the picture is written, so that every return below, a failed capture included,
    // removes the file.
    const FrozenFile frozen(*cache / name);

    // The same fallback as in overlay_frame, so picture and window cover the same rectangle.
    const double scale = monitor->scale > 0 ? monitor->scale : 1.0;
    TRY(screenshots::capture_screen(screen, points_of(*monitor, scale), scale, frozen.path()));
    mark("frozen picture written");

    if (auto window = host.ensure_window(); !window) {
        if (window.error().kind == WindowFailure::Kind::NoEntry) return fail(AppError::io(std::string(kNoWindow)));
        return fail(AppError::io(std::string(kWindowFailed) + window.error().message));
    }
    // Comes before emit_open, because the page loads the file once it hears of the session.
    host.allow_asset(frozen.path());
    place(host, *monitor);
    // Must be read before show_and_focus, which moves the keyboard to the overlay.
    const std::optional<focus::FrontmostApp> previous = host.remember_frontmost();

    // The channel has to exist before the page learns the number, or an early answer would be
    // dropped.
    Begun session = snipper.begin(frozen.path());
    host.emit_open(SnipSession{.id = session.id, .path = frozen.path()});
    mark("session sent to the page");
    const std::optional<SnipArea> area =
        wait_choice(session.messages, session.id, times.first_wait, times.deadline, [&] {
            // Placed again just before showing: a window manager may move a
            // window that it maps for the first time.
            mark("page ready (or first wait over)");
            place(host, *monitor);
            host.show_and_focus();
        });
    host.hide();
    // Does nothing when a newer session has already replaced this one.
    snipper.end(session.id);
    if (previous) host.reactivate(*previous);

    if (!area) return false;
    // Reads the frozen file, which lasts until `frozen` is destroyed on return.
    TRY(screenshots::crop_png(frozen.path(), *area, destination));
    return true;
}

}  // namespace tolvarin::snip
