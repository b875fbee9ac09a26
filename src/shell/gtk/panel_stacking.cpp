#include "shell/gtk/panel_stacking.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tolvarin::shell {

namespace {

// Whether a panel's root filter is on; it is on only while the panel shows.
constexpr const char* kWatchKey = "tolvarin-panel-stacking";

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return GDK_FILTER_CONTINUE;
    const auto* event = static_cast<const XEvent*>(native);
    const Window ours = GDK_WINDOW_XID(surface);
    bool above_us = false;
    // A managed window mapped is stacked at the top; one restacked (raised
    // as it takes the focus) may be too. Windows no window manager stacks
    // (ours among them) are let be: two panels would otherwise raise each
    // other without end.
    if (event->type == MapNotify)
        above_us = event->xmap.window != ours && !event->xmap.override_redirect;
    else if (event->type == ConfigureNotify)
        above_us = event->xconfigure.window != ours && !event->xconfigure.override_redirect;
    if (above_us) gdk_window_raise(surface);
    return GDK_FILTER_CONTINUE;
}

GdkWindow* root_of(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return nullptr;
    return gdk_screen_get_root_window(gdk_window_get_screen(surface));
}

void stop_watching(GtkWindow* window) {
    GdkWindow* root = root_of(window);
    if (!root || !g_object_get_data(G_OBJECT(window), kWatchKey)) return;
    gdk_window_remove_filter(root, on_root_event, window);
    g_object_set_data(G_OBJECT(window), kWatchKey, nullptr);
}

void on_map(GtkWidget* widget, gpointer) {
    auto* window = GTK_WINDOW(widget);
    GdkWindow* root = root_of(window);
    if (!root || g_object_get_data(G_OBJECT(window), kWatchKey)) return;
    // The root's changes of stacking, added to what the toolkit already
    // hears of it (selecting replaces this client's choice for the window).
    Display* display = GDK_WINDOW_XDISPLAY(root);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, GDK_WINDOW_XID(root), &attributes))
        XSelectInput(display, GDK_WINDOW_XID(root), attributes.your_event_mask | SubstructureNotifyMask);
    gdk_window_add_filter(root, on_root_event, window);
    g_object_set_data(G_OBJECT(window), kWatchKey, GINT_TO_POINTER(1));
    // Shown again after a while hidden: windows mapped meanwhile are above.
    gdk_window_raise(gtk_widget_get_window(widget));
}

void on_unmap(GtkWidget* widget, gpointer) { stop_watching(GTK_WINDOW(widget)); }

}  // namespace

void keep_panel_on_top(GtkWindow* window) {
    g_signal_connect(window, "map", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "unmap", G_CALLBACK(on_unmap), nullptr);
    // A window destroyed while shown is unmapped first.
}

}  // namespace tolvarin::shell
