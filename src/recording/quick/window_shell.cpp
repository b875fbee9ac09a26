/*
 * Turns the controller's show and hide requests into operations on labelled windows, and ties the
 * screenshot hotkey to the pill. Showing stops early when the window does not exist. The hotkey
 * pointer can be replaced at run time, so the pill methods fetch it through screenshot() at each
 * call.
 */
#include "recording/quick/window_shell.h"

#include <utility>

#include "recording/quick/window_placement.h"

namespace tolvarin::quick {

WindowShell::WindowShell(std::shared_ptr<QuickWindows> windows, std::shared_ptr<QuickCore> core,
                         std::shared_ptr<ScreenshotShortcutControl> screenshot)
    : windows_(std::move(windows)), core_(std::move(core)), screenshot_(std::move(screenshot)) {}

void WindowShell::manage_screenshot_shortcut(std::shared_ptr<ScreenshotShortcutControl> screenshot) {
    screenshot_.with_locked([&](std::shared_ptr<ScreenshotShortcutControl>& held) {
        held = std::move(screenshot);
        return 0;
    });
}

// Returns a copy, so the hotkey object stays alive and the lock is free while the caller uses it.
std::shared_ptr<ScreenshotShortcutControl> WindowShell::screenshot() const {
    return screenshot_.with_locked([](const std::shared_ptr<ScreenshotShortcutControl>& held) { return held; });
}

void WindowShell::show_popup() {
    if (!windows_->exists(kPopupWindow)) return;
    const auto monitor = windows_->monitor_under_cursor();
    const auto size = windows_->outer_size(kPopupWindow);
    // On a 1920 by 1080 monitor at the origin, a 400 by 300 popup goes to x 760, y 270. Without a
    // monitor or size, no move is requested.
    if (monitor && size) (void)windows_->move(kPopupWindow, popup_position(*monitor, *size));
    (void)windows_->emit(kPopupWindow, kPopupOpenEvent);
    (void)windows_->show(kPopupWindow);
    (void)windows_->focus(kPopupWindow);
}

void WindowShell::hide_popup() {
    if (windows_->exists(kPopupWindow)) (void)windows_->hide(kPopupWindow);
}

void WindowShell::show_pill() {
    if (!windows_->exists(kPillWindow)) return;
    // The hotkey first: a user who presses it as soon as the pill shows
    // must reach us, not the program that has the keyboard.
    if (const auto shortcut = screenshot()) {
        if (Result<void> activated = shortcut->activate(); !activated) core_->app_error(activated.error());
    }
    // exchange returns the old flag, so the first call alone places the pill.
    if (!pill_placed_.exchange(true)) (void)windows_->place_on_primary(kPillWindow, pill_position);
    (void)windows_->show(kPillWindow);
}

void WindowShell::hide_pill() {
    if (windows_->exists(kPillWindow)) (void)windows_->hide(kPillWindow);
    if (const auto shortcut = screenshot()) shortcut->deactivate();
}

}  // namespace tolvarin::quick
