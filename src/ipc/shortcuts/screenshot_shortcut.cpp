/*
 * Holds a global combination only while the recording pill shows, and lets it be changed at any
 * moment. Two flags carry the state: active follows the pill, registered follows what the system
 * granted, and they differ after a refusal. A change runs in three steps, a trial registration,
 * the save, and a settling step; activate and deactivate may run between them, so the last step
 * reads both flags afresh instead of relying on what the trial saw.
 */
#include "ipc/shortcuts/screenshot_shortcut.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/text/unicode.h"

namespace tolvarin::shortcut {

namespace {

constexpr std::string_view kDefaultScreenshotShortcut = "Control+Shift+S";

}  // namespace

ScreenshotShortcut::ScreenshotShortcut(std::shared_ptr<Registrar> registrar, std::string_view saved)
    : registrar_(std::move(registrar)) {
    Held initial;
    // Only the text is checked here; whether the system grants the combination shows at the first
    // activate or change.
    if (auto hotkey = validate_accelerator(saved)) {
        initial.accelerator = std::string(text::trim_white_space(saved));
        initial.hotkey = *hotkey;
    } else {
        auto fallback = validate_accelerator(kDefaultScreenshotShortcut);
        if (!fallback) {  // the default is a fixed valid text
            std::fputs("default shortcut\n", stderr);
            std::abort();
        }
        initial.accelerator = std::string(kDefaultScreenshotShortcut);
        initial.hotkey = *fallback;
    }
    held_.with_locked([&](Held& held) {
        held = std::move(initial);
        return 0;
    });
}

Result<void> ScreenshotShortcut::activate() {
    auto held = held_.lock();
    // Set before the registration is tried, so that after a refusal a change still knows the pill
    // shows and keeps the new combination registered.
    held->active = true;
    if (held->registered) return {};
    if (auto ok = registrar_->register_hotkey(held->hotkey); !ok) {
        held->error = registration_refused(held->accelerator, ok.error());
        return std::unexpected(*held->error);
    }
    held->registered = true;
    held->error.reset();
    return {};
}

void ScreenshotShortcut::deactivate() {
    auto held = held_.lock();
    // Cleared even when nothing is registered, as after a refused activate; otherwise a later
    // change would keep its combination with the pill hidden.
    held->active = false;
    if (!held->registered) return;
    (void)registrar_->unregister_hotkey(held->hotkey);
    held->registered = false;
}

Result<ShortcutStatus> ScreenshotShortcut::change(std::string_view accelerator, AppCore& core) {
    const std::string text(text::trim_white_space(accelerator));
    const Hotkey wanted = TRY(validate_accelerator(text));
    std::lock_guard changing(change_lock_);

    // The trial registration, under the state lock so that the pill cannot
    // take or drop the old combination half-way through it.
    const Result<bool> trial = held_.with_locked([&](const Held& held) -> Result<bool> {
        // False means the wanted combination was already held, so this call owns no registration
        // to undo. With the pill hidden, even the unchanged combination is tried and gives true.
        if (held.hotkey == wanted && held.registered) return false;
        if (auto ok = registrar_->register_hotkey(wanted); !ok) {
            return std::unexpected(registration_refused(text, ok.error()));
        }
        return true;
    });
    if (!trial) return std::unexpected(trial.error());
    const bool registered_new = *trial;

    if (auto saved = core.update_prefs([&](Settings& s) { s.screenshot_shortcut = text; }); !saved) {
        if (registered_new) (void)registrar_->unregister_hotkey(wanted);
        return std::unexpected(std::move(saved).error());
    }

    return with_way(held_.with_locked([&](Held& held) {
        // Only a change replaces the hotkey and changes are serialised, so this comparison gives
        // what it would have given at the trial; active and registered may have moved since.
        const bool same = held.hotkey == wanted;
        if (!same && held.registered) (void)registrar_->unregister_hotkey(held.hotkey);
        // The pill may have shown meanwhile and taken the old combination,
        // which was the new one already when the two are the same.
        const bool holds_new = registered_new || (same && held.registered);
        // Reached when the trial found the combination already held, and during the save the pill
        // hid, which released it, then showed again without getting it back. One more attempt is
        // made here.
        if (held.active && !holds_new) {
            held.registered = registrar_->register_hotkey(wanted).has_value();
        } else {
            held.registered = held.active;
            // Ends the trial for a hidden pill. Example: hidden, changing S to D registers D,
            // saves, then arrives here with active false, so D is released and registered stays
            // false.
            if (registered_new && !held.active) (void)registrar_->unregister_hotkey(wanted);
        }
        held.accelerator = text;
        held.hotkey = wanted;
        held.error.reset();
        return ShortcutStatus{
            .accelerator = held.accelerator, .registered = held.registered, .error = {}, .way = {}, .command = {}};
    }), *registrar_);
}

ShortcutStatus ScreenshotShortcut::status() const {
    return with_way(held_.with_locked([](const Held& held) {
        return ShortcutStatus{.accelerator = held.accelerator,
                              .registered = held.registered,
                              .error = held.error,
                              .way = {},
                              .command = {}};
    }), *registrar_);
}

bool ScreenshotShortcut::fires_on(const Hotkey& hotkey) const {
    return held_.with_locked([&](const Held& held) { return held.registered && held.hotkey == hotkey; });
}

}  // namespace tolvarin::shortcut
