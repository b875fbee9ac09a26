/*
 * Keeps one global combination registered and moves it to another without a gap. The order in a
 * change is register new, save, release old, publish the state, so each step that can fail comes
 * while the old combination is still held. The registrar and the settings are called outside the
 * state lock, which covers only short reads and writes of the state.
 */
#include "ipc/shortcuts/quick_start_shortcut.h"

#include <string>
#include <utility>

#include "core/text/unicode.h"

namespace tolvarin::shortcut {

ShortcutManager::ShortcutManager(std::shared_ptr<Registrar> registrar) : registrar_(std::move(registrar)) {}

ShortcutStatus ShortcutManager::init(std::string_view accelerator, EventSink& sink) {
    const std::string text(text::trim_white_space(accelerator));
    State next;
    next.status.accelerator = text;
    if (auto hotkey = validate_accelerator(text); !hotkey) {
        next.status.error = std::move(hotkey).error();
    } else if (auto held = registrar_->register_hotkey(*hotkey); !held) {
        // The hotkey stays unset here, so holds matches nothing until a later change succeeds.
        next.status.error = registration_refused(text, held.error());
    } else {
        next.current = *hotkey;
        next.status.registered = true;
    }
    if (next.status.error) sink.app_error(*next.status.error);
    return with_way(state_.with_locked([&](State& state) {
        state = std::move(next);
        return state.status;
    }), *registrar_);
}

Result<ShortcutStatus> ShortcutManager::change(std::string_view accelerator, AppCore& core) {
    const std::string text(text::trim_white_space(accelerator));
    const Hotkey wanted = TRY(validate_accelerator(text));
    std::lock_guard changing(change_lock_);
    // Copied out so the state lock is free during the save; change_lock_ keeps another change from
    // making the copy stale.
    const std::optional<Hotkey> old = state_.with_locked([](const State& state) { return state.current; });

    // Compares parsed combinations, not texts: two spellings that parse to the same hotkey give
    // false, and nothing is registered or released.
    const bool registers = !old || *old != wanted;
    if (registers) {
        if (auto held = registrar_->register_hotkey(wanted); !held) {
            return std::unexpected(registration_refused(text, held.error()));
        }
    }
    if (auto saved = core.update_prefs([&](Settings& s) { s.shortcut = text; }); !saved) {
        // Undoes only what this call registered; with the same combination the registration
        // belongs to the running shortcut and must stay.
        if (registers) (void)registrar_->unregister_hotkey(wanted);
        return std::unexpected(std::move(saved).error());
    }
    // holds still answers for the old combination until the state is replaced below, so a press of
    // the new one does nothing yet.
    if (old && *old != wanted) (void)registrar_->unregister_hotkey(*old);

    return with_way(state_.with_locked([&](State& state) {
        state.current = wanted;
        state.status =
            ShortcutStatus{.accelerator = text, .registered = true, .error = {}, .way = {}, .command = {}};
        return state.status;
    }), *registrar_);
}

ShortcutStatus ShortcutManager::status() const {
    return with_way(state_.with_locked([](const State& state) { return state.status; }), *registrar_);
}

bool ShortcutManager::holds(const Hotkey& hotkey) const {
    return state_.with_locked([&](const State& state) { return state.current == hotkey; });
}

}  // namespace tolvarin::shortcut
