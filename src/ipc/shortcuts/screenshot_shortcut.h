#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_core.h"
#include "core/shortcut/accelerator.h"
#include "core/shortcut/registrar.h"
#include "core/shortcut/shortcut_status.h"
#include "core/sync/mutex_protected.h"
#include "ipc/commands/shortcut_changer.h"
#include "recording/quick/screenshot_shortcut_control.h"

namespace tolvarin::shortcut {

// The screenshot shortcut. Its combination is held only while the recording
// pill shows (activate, deactivate); registered is therefore false whenever
// the pill is hidden, which is the normal state.
class ScreenshotShortcut final : public ipc::ShortcutChanger, public quick::ScreenshotShortcutControl {
public:
    // A saved text that is no shortcut gives way to "Control+Shift+S".
    // Registers nothing.
    ScreenshotShortcut(std::shared_ptr<Registrar> registrar, std::string_view saved);

    // The pill shows: holds the combination unless it is held already. A
    // refusal is kept as the status's error and answered; the next activate
    // or change tries again.
    Result<void> activate() override;
    // The pill hides: lets go of the combination. The error stays.
    void deactivate() override;

    // Registers the new combination as a trial also while the pill is hidden,
    // so that one another program holds is refused now and not at the next
    // recording; saves the text, lets go of the old combination, and keeps
    // the new one only while the pill shows.
    Result<ShortcutStatus> change(std::string_view accelerator, AppCore& core) override;
    ShortcutStatus status() const override;
    // Whether a press of `hotkey` is ours: the pill shows and holds it.
    bool fires_on(const Hotkey& hotkey) const;

private:
    struct Held {
        std::string accelerator;
        std::optional<AppError> error;
        Hotkey hotkey;
        bool active = false;      // the pill shows
        bool registered = false;  // the system holds the hotkey for us
    };

    const std::shared_ptr<Registrar> registrar_;
    sync::MutexProtected<Held> held_;
    // Serialises changes. The save inside a change reports to the event
    // sink, which may show or hide the pill and so call activate or
    // deactivate on the same thread: the state lock is therefore not held
    // across the save, and the change settles with whatever the pill did
    // meanwhile once the save is done.
    std::mutex change_lock_;
};

}  // namespace tolvarin::shortcut
