#pragma once

#include <filesystem>
#include <optional>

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
    virtual void hide_pill() = 0;
    virtual void show_pill() = 0;
    // "screenshot-taken" to every window.
    virtual void screenshot_taken(const ScreenshotTaken& shot) = 0;

    // The user's folders and the application's resources as the shell's
    // path resolver knows them; none when it does not.
    virtual std::optional<std::filesystem::path> downloads_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> home_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> resource_dir() const { return std::nullopt; }
};

}  // namespace tolvarin::ipc
