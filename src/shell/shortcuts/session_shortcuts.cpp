/*
 * Chooses how the session holds its two shortcuts: key grabs outside Wayland, desktop bindings
 * under GNOME, and otherwise a command to show the user. The bindings and the shown commands are
 * built from the same program path and option. The slot names tie the bindings written here to the
 * clean-up of those an earlier run left.
 */
#include "shell/shortcuts/session_shortcuts.h"

#include <glib.h>

#include <algorithm>
#include <ranges>

#include "shell/shortcuts/gnome_keybindings.h"

namespace tolvarin::shortcut {
namespace {

// A slot is part of the settings path, so a renamed one would no longer find the binding an
// earlier run wrote.
constexpr std::string_view kToggleSlot = "tolvarin-toggle-recording";
constexpr std::string_view kScreenshotSlot = "tolvarin-screenshot";
constexpr std::string_view kToggleName = "Tolvarin: start or stop recording";
constexpr std::string_view kScreenshotName = "Tolvarin: screenshot into the recording";

bool plain_path_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '-' || c == '_' || c == '+';
}

}  // namespace

std::string program_command(const std::filesystem::path& program, std::string_view option) {
    std::string file = program.string();
    // An empty name passes all_of, hence its own test; quoting makes it ''. A space is enough to
    // quote: /opt/my app/t becomes '/opt/my app/t'.
    if (file.empty() || !std::ranges::all_of(file, plain_path_character)) {
        g_autofree gchar* quoted = g_shell_quote(file.c_str());
        file = quoted;
    }
    return file + " --" + std::string(option);
}

bool names_gnome(std::string_view current_desktop) {
    // Whole parts are compared, case included: "ubuntu:GNOME" matches, "GNOME-Classic" alone does
    // not.
    for (const auto part : std::views::split(current_desktop, ':'))
        if (std::string_view(part.begin(), part.end()) == "GNOME") return true;
    return false;
}

void remove_leftover_bindings(bool gnome_holds_quick_start, GSettingsBackend* backend) {
    if (!gnome_keybindings_available()) return;
    remove_gnome_binding(kScreenshotSlot, backend);
    if (!gnome_holds_quick_start) remove_gnome_binding(kToggleSlot, backend);
}

SessionRegistrars session_registrars(OnHotkey on_hotkey, const std::filesystem::path& program, bool wayland_session,
                                     std::optional<std::string> current_desktop,
                                     std::shared_ptr<GSettingsWorker> settings) {
    if (!wayland_session) {
        auto both = make_hotkey_registrar(std::move(on_hotkey));
        // Both fields share one registrar, so a single connection and thread serve both shortcuts.
        return {both, both};
    }
    const std::string toggle = program_command(program, kToggleRecordingOption);
    const std::string screenshot = program_command(program, kScreenshotOption);
    // An unset desktop variable, or GNOME without its schemas, falls through to the plain
    // commands.
    if (current_desktop && names_gnome(*current_desktop) && gnome_keybindings_available()) {
        return {
            std::make_shared<GnomeKeybindingRegistrar>(
                GnomeBinding{std::string(kToggleSlot), std::string(kToggleName), toggle}, settings),
            std::make_shared<GnomeKeybindingRegistrar>(
                GnomeBinding{std::string(kScreenshotSlot), std::string(kScreenshotName), screenshot}, settings),
        };
    }
    return {std::make_shared<CommandRegistrar>(toggle), std::make_shared<CommandRegistrar>(screenshot)};
}

}  // namespace tolvarin::shortcut
