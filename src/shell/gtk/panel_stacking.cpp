#include "shell/gtk/panel_stacking.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>
#include <optional>

namespace tolvarin::shell {

namespace {

// Whether a panel's root filter is on; it is on only while the panel shows.
constexpr const char* kWatchKey = "tolvarin-panel-stacking";

// The window the panel should go just above, read from the X server's
// stacking of the root's children (bottom to top): the highest shown window
// that a window manager stacks among those above the panel and below every
// window no window manager stacks (another program's menu or tooltip, whose
// place over the panel is kept). None when no such window is above it.
std::optional<Window> window_to_go_above(Display* display, Window root, Window ours) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return std::nullopt;
    const std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
    unsigned i = 0;
    while (i < count && children[i] != ours) ++i;
    std::optional<Window> target;
    for (++i; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window may go between the listing and this question.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.override_redirect) break;
        target = children[i];
    }
    return target;
}

// Whether the event can have put a managed window above the panel, or taken
// away a window that kept the panel below one. Windows no window manager
// stacks (ours among them) coming or moving change nothing: two panels
// would otherwise raise each other without end.
bool may_cover(const XEvent& event, Window ours) {
    switch (event.type) {
        case MapNotify:
            return event.xmap.window != ours && !event.xmap.override_redirect;
        case ConfigureNotify:
            return event.xconfigure.window != ours && !event.xconfigure.override_redirect;
        case UnmapNotify:
            return event.xunmap.window != ours;
        case ReparentNotify:
            return event.xreparent.window != ours;
        case CirculateNotify:
            return event.xcirculate.window != ours;
        default:
            return false;
    }
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return GDK_FILTER_CONTINUE;
    const Window ours = GDK_WINDOW_XID(surface);
    if (!may_cover(*static_cast<const XEvent*>(native), ours)) return GDK_FILTER_CONTINUE;
    // A window manager stacks the window it maps or focuses at the top,
    // above the panel; one that only moves or resizes stays where it was.
    // The server's stacking as it is now tells which it was.
    GdkDisplay* gdk_display = gdk_window_get_display(surface);
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    gdk_x11_display_error_trap_push(gdk_display);
    if (const auto above = window_to_go_above(display, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(surface))), ours)) {
        XWindowChanges changes{};
        changes.sibling = *above;
        changes.stack_mode = Above;
        XConfigureWindow(display, ours, CWSibling | CWStackMode, &changes);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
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
