#pragma once

#include <gtk/gtk.h>

namespace tolvarin::shell {

// Raises a window and gives it the keyboard because the user asked for it
// (a click in another of our windows, a shortcut the desktop ran as a
// second launch, a file opened with the program). GTK dates such a request
// by the last input that reached this program, which a key the desktop took
// for a shortcut, or a launch, never is: window managers that keep older
// requests from stealing the focus (GNOME) then only mark the window as
// wanting attention. The request is dated by the X server's clock instead.
// Sway and i3 mark an X11 window that asks for the focus as urgent whatever
// its date, by default; where one of them runs, it is asked over its own
// socket to focus the window. Main thread only.
void activate_window(GtkWindow* window);

// Shows a window that the user asked for and gives it the keyboard as
// activate_window does. On X11 the window is mapped with the server's time
// as its user time: one mapped with the date of the program's last input
// can be held back by a window manager that guards the focus (GNOME), which
// marks it as wanting attention instead. Main thread only.
void show_activated(GtkWindow* window);

}  // namespace tolvarin::shell
