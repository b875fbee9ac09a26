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

}  // namespace tolvarin::shell
