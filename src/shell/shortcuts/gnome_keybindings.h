#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/shortcut/accelerator.h"
#include "core/shortcut/registrar.h"
#include "core/sync/mutex_protected.h"
#include "shell/shortcuts/gsettings_worker.h"

// GNOME's custom keyboard shortcuts, which run a command: the way a program
// gets a shortcut for the whole desktop under GNOME on Wayland, where no
// program may grab keys. They live in GSettings (GNOME Settings shows them
// under Keyboard › Custom Shortcuts).
namespace tolvarin::shortcut {

// GNOME's accelerator text for a hotkey, as in "<Control><Shift>space".
std::string gnome_accelerator(const Hotkey& hotkey);

// One custom shortcut of this program: its place among the custom
// shortcuts (a folder name, such as "tolvarin-toggle-recording"), the name
// GNOME Settings shows and the command it runs.
struct GnomeBinding {
    std::string slot;
    std::string name;
    std::string command;
};

// Whether this desktop's settings hold GNOME's custom shortcuts.
bool gnome_keybindings_available();

// Writes or updates the binding to run on `hotkey`, adding it to the list
// of custom shortcuts; writes only what differs. shortcut_unavailable when
// the schema is missing. These two use the settings through `backend` (the
// process's own when null) on the calling thread, and do not wait for the
// settings' service to take the writes: the program calls them through a
// GSettingsWorker.
Result<void> write_gnome_binding(const GnomeBinding& binding, const Hotkey& hotkey,
                                 GSettingsBackend* backend = nullptr);
// Removes the binding and its entry in the list; writes nothing when it is
// absent.
void remove_gnome_binding(std::string_view slot, GSettingsBackend* backend = nullptr);

// The settings path of a slot.
std::string gnome_binding_path(std::string_view slot);

// A shortcut held as a GNOME custom shortcut while it is registered.
// Registering again replaces the combination; letting go of a combination
// that is no longer the bound one (a change registers the new one first)
// leaves the binding alone. The settings are written by `settings`, in the
// order of the calls, after they return.
class GnomeKeybindingRegistrar final : public Registrar {
public:
    GnomeKeybindingRegistrar(GnomeBinding binding, std::shared_ptr<GSettingsWorker> settings)
        : binding_(std::move(binding)), settings_(std::move(settings)) {}

    Result<void> register_hotkey(const Hotkey& hotkey) override;
    Result<void> unregister_hotkey(const Hotkey& hotkey) override;
    ShortcutWay way() const override { return ShortcutWay::DesktopBinding; }
    std::optional<std::string> command() const override { return binding_.command; }

private:
    const GnomeBinding binding_;
    const std::shared_ptr<GSettingsWorker> settings_;
    // Changed together with the posts, so that the settings follow the
    // calls in their order.
    sync::MutexProtected<std::optional<Hotkey>> bound_;
};

// Where the desktop runs no command of ours on its own: every registration
// succeeds and holds nothing; the user binds the command in the desktop's
// keyboard settings (sway's bindsym, KDE's custom shortcuts, …).
class CommandRegistrar final : public Registrar {
public:
    explicit CommandRegistrar(std::string command) : command_(std::move(command)) {}

    Result<void> register_hotkey(const Hotkey&) override { return {}; }
    Result<void> unregister_hotkey(const Hotkey&) override { return {}; }
    ShortcutWay way() const override { return ShortcutWay::Command; }
    std::optional<std::string> command() const override { return command_; }

private:
    const std::string command_;
};

}  // namespace tolvarin::shortcut
