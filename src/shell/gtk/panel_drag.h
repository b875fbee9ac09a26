#pragma once

#include <gtk/gtk.h>

namespace tolvarin::shell {

// Moves a window that no window manager moves (a panel drawn above the
// others without taking the keyboard): while the first button stays down,
// the window follows the pointer. A drag asked for after the button went up
// (a click) moves nothing. Main thread only.
void drag_panel(GtkWindow* window);

}  // namespace tolvarin::shell
