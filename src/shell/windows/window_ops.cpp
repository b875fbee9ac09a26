/*
 * Turns the program's window actions into ordered calls on the toolkit host, with windows
 * addressed by label. Opening settings or welcome builds the window from its configuration entry
 * when the host has none, then shows it and focuses it last. Un-minimising, centring and focusing
 * are best effort and their errors are dropped, while a failure to build or show the requested
 * window goes back to the caller. The activation policy is worked out from the visibility the host
 * reports, so its sync comes after the show calls.
 */
#include "shell/windows/window_ops.h"

#include <algorithm>

#include "app/app_core.h"
#include "core/json/wire_write.h"

namespace tolvarin::shell {

AppError window_not_found(std::string_view label) { return AppError::io("window not found: " + std::string(label)); }

std::string settings_url(std::string_view tab) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "settings.html?tab=";
    // Taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would index outside
    // kHex. The two UTF-8 bytes C3 A9 become "%C3%A9", and a space becomes "%20".
    for (unsigned char c : tab) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

std::optional<windows::Monitor> monitor_at(const std::optional<windows::PhysicalPosition>& cursor,
                                           const std::vector<windows::Monitor>& monitors,
                                           const std::optional<windows::Monitor>& primary) {
    if (cursor) {
        const double x = cursor->x, y = cursor->y;
        for (const auto& m : monitors) {
            const double left = m.position.x, top = m.position.y;
            // With two monitors 1920 wide at x 0 and 1920, a pointer at x 1920 fails 1920 < 0 +
            // 1920 on the first and matches the second, so a shared edge belongs to one monitor.
            if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) return m;
        }
    }
    return primary;
}

// Hands out a copy, which lets open_settings change the page for one opening while the configured
// entry stays as it is.
std::optional<WindowEntry> WindowOps::entry(std::string_view label) const {
    auto found = std::ranges::find(entries_, label, &WindowEntry::label);
    if (found == entries_.end()) return std::nullopt;
    return *found;
}

bool WindowOps::is_visible(std::string_view label) { return host_.exists(label) && host_.visible(label).value_or(false); }

Result<void> WindowOps::create_configured() {
    for (const auto& e : entries_) {
        // An entry marked create_at_startup is passed over even when the host does not have it.
        if (e.create_at_startup || host_.exists(e.label)) continue;
        TRY(host_.create(e));
    }
    return {};
}

Result<void> WindowOps::open_settings(const std::optional<std::string>& tab) {
    // Noted before the window may be built, because it decides how the tab travels: in the page
    // address for a new window, as an event for one that was already there.
    const bool existed = host_.exists(kSettingsWindow);
    if (!existed) {
        auto e = entry(kSettingsWindow);
        if (!e) return fail(window_not_found(kSettingsWindow));
        if (tab) e->page = settings_url(*tab);
        TRY(host_.create(*e));
    }
    if (host_.exists(kMainWindow)) {
        (void)host_.unminimize(kMainWindow);
        (void)host_.show(kMainWindow);
        (void)host_.emit(kMainWindow, kSettingsOpenEvent, "true");
    }
    (void)host_.unminimize(kSettingsWindow);
    TRY(host_.show(kSettingsWindow));
    sync_activation_policy();
    (void)host_.focus(kSettingsWindow);
    if (tab && existed) {
        // emit takes JSON text, so the tab goes out as a quoted and escaped string.
        auto payload = json::to_wire(*tab);
        if (!payload) return fail(AppError::io(payload.error().message));
        TRY(host_.emit(kSettingsWindow, kSettingsTabEvent, *payload));
    }
    return {};
}

void WindowOps::settings_closed() {
    if (!host_.exists(kMainWindow)) return;
    (void)host_.emit(kMainWindow, kSettingsOpenEvent, "false");
    // A hidden main window is told that settings closed but is not given the focus.
    if (host_.visible(kMainWindow).value_or(false)) (void)host_.focus(kMainWindow);
}

Result<void> WindowOps::open_welcome() {
    if (!host_.exists(kWelcomeWindow)) {
        auto e = entry(kWelcomeWindow);
        if (!e) return fail(window_not_found(kWelcomeWindow));
        TRY(host_.create(*e));
    }
    (void)host_.center(kWelcomeWindow);
    TRY(host_.show(kWelcomeWindow));
    sync_activation_policy();
    (void)host_.focus(kWelcomeWindow);
    return {};
}

void WindowOps::close_welcome(AppCore* core) {
    // Without a core the saving is skipped, and the windows still change over.
    if (core) (void)core->update_prefs([](Settings& s) { s.onboarded = true; });
    if (host_.exists(kWelcomeWindow)) (void)host_.hide(kWelcomeWindow);
    show_main();
}

void WindowOps::show_main() {
    if (!host_.exists(kMainWindow)) return;
    (void)host_.unminimize(kMainWindow);
    (void)host_.show(kMainWindow);
    sync_activation_policy();
    (void)host_.focus(kMainWindow);
}

void WindowOps::sync_activation_policy() {
    bool wanted = is_visible(kSettingsWindow) || is_visible(kMainWindow) || is_visible(kWelcomeWindow);
    // One exchange, so two callers never both switch for the same change.
    if (regular_.exchange(wanted) == wanted) return;
    host_.set_regular(wanted);
}

bool WindowOps::main_window_active() {
    return host_.exists(kMainWindow) && host_.visible(kMainWindow).value_or(false) &&
           host_.focused(kMainWindow).value_or(false);
}

std::optional<windows::Monitor> WindowOps::monitor_under_cursor() {
    auto monitors = host_.monitors();
    // No monitor list means no answer at all, whereas an unknown pointer still falls back to the
    // primary monitor.
    if (!monitors) return std::nullopt;
    return monitor_at(host_.cursor(), *monitors, host_.primary_monitor());
}

}  // namespace tolvarin::shell
