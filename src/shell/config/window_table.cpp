#include "shell/config/window_table.h"

#include <algorithm>

namespace tolvarin::shell {
namespace {

constexpr Rgba kNearBlack{11, 11, 12, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

WindowEntry entry(std::string_view label, std::string_view page, std::string_view title) {
    WindowEntry e;
    e.label = label;
    e.page = page;
    e.title = title;
    // The setup step builds every window itself and shows only what the
    // launch calls for.
    e.create_at_startup = false;
    e.visible = false;
    return e;
}

// The look of the framed windows: dark, the page under the title bar, the
// window buttons inset into the page's own header.
void overlay_title_bar(WindowEntry& e, LogicalPosition buttons) {
    e.title_hidden = true;
    e.theme = WindowTheme::Dark;
    e.title_bar_style = TitleBarStyle::Overlay;
    e.window_buttons_inset = buttons;
}

// Small helper windows that the program shows, places and hides itself.
void floating_panel(WindowEntry& e) {
    e.resizable = false;
    e.decorations = false;
    e.always_on_top = true;
    e.visible_on_all_workspaces = true;
    e.skip_taskbar = true;
}

WindowEntry main_window() {
    WindowEntry e = entry("main", "index.html", "Tolvarin");
    e.size = {1120, 720};
    e.min_size = LogicalSize{900, 600};
    e.transparent = true;
    e.accept_first_mouse = true;
    overlay_title_bar(e, {20, 24});
    e.effect = WindowEffect{"sidebar", "followsWindowActiveState"};
    return e;
}

WindowEntry settings_window() {
    WindowEntry e = entry("settings", "settings.html", "Settings");
    e.size = {760, 620};
    e.min_size = LogicalSize{640, 520};
    e.centered = true;
    overlay_title_bar(e, {20, 24});
    return e;
}

WindowEntry welcome_window() {
    WindowEntry e = entry("welcome", "welcome.html", "Welcome to Tolvarin");
    e.size = {880, 620};
    e.centered = true;
    e.resizable = false;
    e.maximizable = false;
    e.minimizable = false;
    e.background_color = kNearBlack;
    overlay_title_bar(e, {18, 22});
    return e;
}

WindowEntry popup_window() {
    WindowEntry e = entry("popup", "popup.html", "Tolvarin quick start");
    e.size = {420, 300};
    floating_panel(e);
    e.background_color = kNearBlack;
    return e;
}

WindowEntry pill_window() {
    WindowEntry e = entry("pill", "pill.html", "Tolvarin recording");
    e.size = {260, 44};
    floating_panel(e);
    e.background_color = kNearBlack;
    e.accept_first_mouse = true;
    // It comes up while the user works elsewhere: their typing stays there.
    // Its buttons answer clicks all the same.
    e.focused = false;
    e.focusable = false;
    return e;
}

WindowEntry snip_window() {
    // Keeps the default size: the overlay is laid over the screen when shown.
    WindowEntry e = entry("snip", "snip.html", "Tolvarin screenshot");
    floating_panel(e);
    e.accept_first_mouse = true;
    e.shadow = false;
    e.background_color = kBlack;
    return e;
}

}  // namespace

std::vector<WindowEntry> configured_windows() {
    return {main_window(), settings_window(), welcome_window(), popup_window(), pill_window(), snip_window()};
}

std::optional<WindowEntry> configured_window(std::string_view label) {
    auto windows = configured_windows();
    auto found = std::ranges::find(windows, label, &WindowEntry::label);
    if (found == windows.end()) return std::nullopt;
    return std::move(*found);
}

}  // namespace tolvarin::shell
