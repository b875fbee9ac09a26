#pragma once

#include <gtk/gtk.h>

namespace tolvarin::shell {

// Tells the window manager the smallest size the window is meant for, while
// the window itself still takes any size it is given. GTK's own minimum in
// the geometry hints is also a rule for GTK: under a tiling window manager
// that gives a smaller size anyway, GTK keeps asking for its minimum and
// stops drawing until it gets it, which never happens. So the hint is
// written into the X window's size hints beside GTK's own ones, once the
// window is mapped (GTK writes its hints while showing). Other window
// systems get no minimum: their GTK back-ends hold the window to it.
// Harmless to repeat; main thread only.
void hint_minimum_size(GtkWindow* window, int width, int height);

}  // namespace tolvarin::shell
