#include "shell/gtk/panel_drag.h"

#include <initializer_list>

namespace tolvarin::shell {

namespace {

// The window follows each motion as it comes, from where the pointer is on
// the screen: polled, or taken from the window's own moving frame, the
// pointer runs off a small window between two steps and the window stays
// behind (under XWayland the X server hears nothing of a pointer outside
// its windows).
struct Drag {
    GtkWindow* window = nullptr;  // held for the drag
    GdkSeat* seat = nullptr;
    double pointer_x = 0, pointer_y = 0;  // on the screen, at the start
    int window_x = 0, window_y = 0;
    gulong motion = 0, release = 0, broken = 0, hidden = 0;
};

void end(Drag* drag) {
    for (gulong* handler : {&drag->motion, &drag->release, &drag->broken, &drag->hidden})
        if (*handler) g_signal_handler_disconnect(drag->window, *handler);
    gdk_seat_ungrab(drag->seat);
    g_object_unref(drag->window);
    delete drag;
}

void follow(Drag& drag, double root_x, double root_y) {
    gtk_window_move(drag.window, drag.window_x + static_cast<int>(root_x - drag.pointer_x),
                    drag.window_y + static_cast<int>(root_y - drag.pointer_y));
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    if (!(event->state & GDK_BUTTON1_MASK)) {
        end(drag);
        return TRUE;
    }
    follow(*drag, event->x_root, event->y_root);
    return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    if (event->button != 1) return TRUE;
    follow(*drag, event->x_root, event->y_root);
    end(drag);
    return TRUE;
}

// Another program's grab, or the window going away, ends the drag.
gboolean on_broken(GtkWidget*, GdkEvent*, gpointer data) {
    end(static_cast<Drag*>(data));
    return FALSE;
}

void on_hidden(GtkWidget*, gpointer data) { end(static_cast<Drag*>(data)); }

}  // namespace

void drag_panel(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkModifierType mask{};
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return;  // a click, already over
    // Every motion and the release come to this window until the button
    // goes up, wherever the pointer is. The grab takes the window's own
    // event mask, so the mask comes first.
    gtk_widget_add_events(GTK_WIDGET(window), GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
    if (gdk_seat_grab(seat, surface, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) !=
        GDK_GRAB_SUCCESS)
        return;
    auto* drag = new Drag{GTK_WINDOW(g_object_ref(window)), seat};
    gdk_device_get_position_double(pointer, nullptr, &drag->pointer_x, &drag->pointer_y);
    gtk_window_get_position(window, &drag->window_x, &drag->window_y);
    drag->motion = g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_motion), drag);
    drag->release = g_signal_connect(window, "button-release-event", G_CALLBACK(on_release), drag);
    drag->broken = g_signal_connect(window, "grab-broken-event", G_CALLBACK(on_broken), drag);
    drag->hidden = g_signal_connect(window, "unmap", G_CALLBACK(on_hidden), drag);
}

}  // namespace tolvarin::shell
