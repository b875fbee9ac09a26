#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/app_core.h"
#include "app/event_sink.h"
#include "core/shortcut/accelerator.h"
#include "core/shortcut/registrar.h"
#include "core/shortcut/shortcut_status.h"
#include "core/sync/mutex_protected.h"
#include "ipc/commands/shortcut_changer.h"

namespace tolvarin::shortcut {

// The quick-start shortcut: held for the whole run from init on; only a
// change moves it to another combination.
class ShortcutManager final : public ipc::ShortcutChanger {
public:
    explicit ShortcutManager(std::shared_ptr<Registrar> registrar);

    // Registers the saved accelerator once at start. A text that is no
    // shortcut, or a combination the system refuses, leaves nothing held;
    // the status carries the error and the sink hears of it, but start-up
    // goes on.
    ShortcutStatus init(std::string_view accelerator, EventSink& sink);
    // Registers the new combination, saves the text, then lets go of the old
    // one; any failure leaves the old combination held and the settings as
    // they were. The same combination in other words only saves the text.
    Result<ShortcutStatus> change(std::string_view accelerator, AppCore& core) override;
    ShortcutStatus status() const override;
    // Whether `hotkey` is the combination held now.
    bool holds(const Hotkey& hotkey) const;

private:
    struct State {
        std::optional<Hotkey> current;  // present only while registered
        ShortcutStatus status{.accelerator = "CommandOrControl+Shift+Space",
                              .registered = false,
                              .error = {},
                              .way = {},
                              .command = {}};
    };

    const std::shared_ptr<Registrar> registrar_;
    sync::MutexProtected<State> state_;
    // Held for a whole change, over the save too, so that two changes never
    // interleave; status() takes only the state lock and answers meanwhile.
    std::mutex change_lock_;
};

}  // namespace tolvarin::shortcut
