#include "shell/gtk/panel_drag.h"

namespace tolvarin::shell {

namespace {

// About a frame: the window keeps up with the hand.
constexpr guint kFollowMs = 16;

struct Drag {
    GtkWindow* window = nullptr;  // held for the drag
    GdkDevice* pointer = nullptr;
    int pointer_x = 0, pointer_y = 0;
    int window_x = 0, window_y = 0;
};

bool button_down(GdkWindow* surface, GdkDevice* pointer) {
    GdkModifierType mask{};
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

gboolean follow(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(drag->window));
    if (!surface || !gtk_widget_get_visible(GTK_WIDGET(drag->window)) || !button_down(surface, drag->pointer)) {
        g_object_unref(drag->window);
        delete drag;
        return G_SOURCE_REMOVE;
    }
    int x = 0, y = 0;
    gdk_device_get_position(drag->pointer, nullptr, &x, &y);
    gtk_window_move(drag->window, drag->window_x + x - drag->pointer_x, drag->window_y + y - drag->pointer_y);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void drag_panel(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer || !button_down(surface, pointer)) return;
    auto* drag = new Drag{GTK_WINDOW(g_object_ref(window)), pointer};
    gdk_device_get_position(pointer, nullptr, &drag->pointer_x, &drag->pointer_y);
    gtk_window_get_position(window, &drag->window_x, &drag->window_y);
    g_timeout_add(kFollowMs, follow, drag);
}

}  // namespace tolvarin::shell
