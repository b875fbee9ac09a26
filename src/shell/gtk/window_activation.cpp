#include "shell/gtk/window_activation.h"

#include <gdk/gdkx.h>

#include <string>

#include "shell/windows/tiling_wm.h"

namespace tolvarin::shell {

void activate_window(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) {
        gtk_window_present(window);
        return;
    }
    const bool active = gtk_window_is_active(window);
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
    if (active) return;
    if (const auto socket = tiling::socket_path()) {
        const std::string command = "[id=" + std::to_string(GDK_WINDOW_XID(surface)) + "] focus";
        (void)tiling::ask(*socket, tiling::kRunCommand, command);
    }
}

void show_activated(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    // The server's time is read through the window's own X window, which a
    // window never shown may not have yet.
    gtk_widget_realize(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    // GTK leaves the date of a window it maps to the program's last input
    // (none at all when that was a key the desktop took for a shortcut): the
    // date goes on the window before the map, which the window manager
    // judges by.
    if (surface && GDK_IS_X11_WINDOW(surface) && !gtk_widget_get_visible(widget))
        gdk_x11_window_set_user_time(surface, gdk_x11_get_server_time(surface));
    gtk_widget_show(widget);
    // Mapped, a window of some kinds (GNOME's: a utility window) still only
    // gets the keyboard when it asks for it.
    activate_window(window);
}

}  // namespace tolvarin::shell
