#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shortcut/registrar.h"
#include "shell/shortcuts/gsettings_worker.h"
#include "shell/shortcuts/x11_hotkey_registrar.h"

namespace tolvarin::shortcut {

// The options of a second launch that run a shortcut's action in the
// running program ("tolvarin --toggle-recording").
// Null-terminated, for the toolkit.
inline constexpr std::string_view kToggleRecordingOption = "toggle-recording";
inline constexpr std::string_view kScreenshotOption = "screenshot";

// The command line that asks the running program for an action: the
// program file, quoted for a shell when it holds more than plain path
// characters, and the option.
std::string program_command(const std::filesystem::path& program, std::string_view option);

// Where the two shortcuts are held in this session.
struct SessionRegistrars {
    std::shared_ptr<Registrar> quick_start;
    std::shared_ptr<Registrar> screenshot;
};

// X11: one registrar that grabs the keys for both. Wayland, where no
// program may grab keys: under GNOME custom shortcuts of the desktop that
// run `program` with the action's option, written by `settings`; elsewhere
// nothing the program can write, so the status offers the command for the
// user to bind. `current_desktop` is $XDG_CURRENT_DESKTOP.
SessionRegistrars session_registrars(OnHotkey on_hotkey, const std::filesystem::path& program, bool wayland_session,
                                     std::optional<std::string> current_desktop,
                                     std::shared_ptr<GSettingsWorker> settings);

// GNOME custom shortcuts of ours that nothing holds, removed at start: the
// screenshot's is written only while the recording pill shows, so one found
// now was left by a program that ended without letting go of it (killed
// during a recording), and takes its keys from every other program; the
// quick-start one too when this session holds that shortcut another way
// (an X11 session grabs it, and GNOME's binding would take it first).
// Reads first and writes only what it removes, so that a start on a desktop
// where nothing of ours is left writes nothing. Through `backend` (the
// process's own when null) on the calling thread: the start posts it to its
// GSettingsWorker.
void remove_leftover_bindings(bool gnome_holds_quick_start, GSettingsBackend* backend = nullptr);

// Whether $XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
bool names_gnome(std::string_view current_desktop);

}  // namespace tolvarin::shortcut
