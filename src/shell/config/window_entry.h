#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvarin::shell {

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Logical points.
struct LogicalSize {
    double width = 0, height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
    double x = 0, y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

enum class WindowTheme { Light, Dark };

// Overlay: the title bar is drawn over the page, which fills the window.
enum class TitleBarStyle { Visible, Transparent, Overlay };

// A material shown through a transparent window and whether it follows the
// window's active state.
struct WindowEffect {
    std::string material;
    std::string state;
    friend bool operator==(const WindowEffect&, const WindowEffect&) = default;
};

// One window of the application as configured at build time. Every member
// starts at the shell's default, so an entry names only what differs.
struct WindowEntry {
    std::string label;
    std::string page;  // relative to the application's own origin
    std::string title;
    LogicalSize size{800, 600};
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;  // none: the system places it

    bool create_at_startup = true;
    bool visible = true;
    bool centered = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focused = true;
    bool focusable = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool title_hidden = false;
    bool accept_first_mouse = false;
    bool shadow = true;
    bool file_drops_handled = true;  // the page gets the shell's drag-and-drop events

    std::optional<Rgba> background_color;
    std::optional<WindowTheme> theme;  // none: follows the system
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> window_buttons_inset;
    std::optional<WindowEffect> effect;
};

}  // namespace tolvarin::shell
