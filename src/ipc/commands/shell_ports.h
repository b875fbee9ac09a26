#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error/result.h"
#include "library/share/export_target.h"
#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::ipc {

// What commands ask of the desktop shell: the asset allow list, the
// recording pill and the screenshot event. The shell posts window work to
// its main thread; tests record the calls.
class ShellPorts {
public:
    virtual ~ShellPorts() = default;
    // Lets the pages load this one file; false when the list refuses it.
    virtual bool allow_asset(const std::filesystem::path& file) = 0;
    // Whether the pill is on screen; none when there is no pill or the
    // shell cannot tell.
    virtual std::optional<bool> pill_visible() = 0;
    // Takes the pill off the screen for a capture and returns once the
    // display has taken it away (at most a second; at once when the shell
    // cannot tell). A worker's call: it waits for the main thread. The
    // screenshot shortcut stays registered meanwhile: a second press during
    // the snip must reach this program, which ignores it, and not the
    // program that has the keyboard.
    virtual void hide_pill() = 0;
    // Brings the pill back after a capture.
    virtual void show_pill() = 0;
    // "screenshot-taken" to every window.
    virtual void screenshot_taken(const ScreenshotTaken& shot) = 0;

    // The path service: the application's cache folder (an error with the
    // shell's text when there is none), the user's Downloads and home, and
    // the application's resources; none where it knows none.
    virtual Result<std::filesystem::path> cache_folder() = 0;
    virtual std::optional<std::filesystem::path> downloads_folder() = 0;
    virtual std::optional<std::filesystem::path> home_folder() = 0;
    virtual std::optional<std::filesystem::path> resource_folder() = 0;
    // Queues `job` on the main thread and returns at once; an error with the
    // shell's text when the event loop is gone.
    virtual Result<void> post_main(std::move_only_function<void()> job) = 0;
    // The native save dialog on the main window; blocks the calling worker
    // until the user answers. None when cancelled; an error with the dialog's
    // text for a location that is not a file-system path.
    virtual Result<std::optional<std::filesystem::path>> save_dialog(const share::SaveRequest& request) = 0;
};

}  // namespace tolvarin::ipc
