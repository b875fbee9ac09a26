#pragma once

#include <gtk/gtk.h>

namespace tolvarin::shell {

// Keeps a panel (a window no window manager stacks) above every managed X
// window while it shows: it comes up on top, and whenever a managed window
// comes above it (mapped, or raised as it takes the focus) the panel goes
// just above that window again. Some window managers (sway's, through
// XWayland) raise the window they focus above every other X window, panels
// too; the desktop still draws the panel on top, but the X server hands the
// pointer to the window it stacks highest, so the part of the panel over
// that window would take no press. Other programs' menus and tooltips
// (windows no window manager stacks either) that show above the panel stay
// above it, whatever moves or maps beneath them. Main thread only; an X11
// window only, a no-op elsewhere.
void keep_panel_on_top(GtkWindow* window);

}  // namespace tolvarin::shell
