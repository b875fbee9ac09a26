#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace tolvarin::shell {

// A point on the screen, in GDK points.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Moves a window that no window manager moves (a panel drawn above the
// others without taking the keyboard): while the first button stays down,
// the window follows the pointer, keeping the point that was pressed (where
// the pointer is at the start when it is not known) under it. A drag asked
// for after the button went up (a click) moves nothing. Main thread only.
void drag_panel(GtkWindow* window, std::optional<ScreenPoint> pressed = std::nullopt);

}  // namespace tolvarin::shell
