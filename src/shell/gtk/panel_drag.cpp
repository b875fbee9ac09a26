#include "shell/gtk/panel_drag.h"

#include <memory>

#include "shell/wayland/pointer_overlay.h"

namespace tolvarin::shell {

namespace {

// About a frame: the window keeps up with the hand.
constexpr guint kFollowMs = 16;

struct Drag {
    GtkWindow* window = nullptr;  // held for the drag
    GdkDevice* pointer = nullptr;
    int scale = 1;  // screen points to a GDK point
    int pointer_x = 0, pointer_y = 0;
    int window_x = 0, window_y = 0;
    guint timer = 0;
    // On a wlroots desktop: the pointer wherever it goes. Once it has the
    // pointer, the X server knows neither where the pointer is nor when the
    // button goes up.
    std::unique_ptr<PointerOverlay> overlay;
    bool overlay_has_pointer = false;
};

void finish(Drag* drag) {
    if (drag->timer) g_source_remove(drag->timer);
    g_object_unref(drag->window);
    delete drag;
}

void move_to(Drag& drag, int x, int y) {
    gtk_window_move(drag.window, drag.window_x + x - drag.pointer_x, drag.window_y + y - drag.pointer_y);
}

bool button_down(GdkWindow* surface, GdkDevice* pointer) {
    GdkModifierType mask{};
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

gboolean follow(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(drag->window));
    const bool shown = surface && gtk_widget_get_visible(GTK_WIDGET(drag->window));
    if (!shown || (!drag->overlay_has_pointer && !button_down(surface, drag->pointer))) {
        drag->timer = 0;
        finish(drag);
        return G_SOURCE_REMOVE;
    }
    if (drag->overlay_has_pointer) return G_SOURCE_CONTINUE;
    int x = 0, y = 0;
    gdk_device_get_position(drag->pointer, nullptr, &x, &y);
    move_to(*drag, x, y);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void drag_panel(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer || !button_down(surface, pointer)) return;
    auto* drag = new Drag;
    drag->window = GTK_WINDOW(g_object_ref(window));
    drag->pointer = pointer;
    drag->scale = gdk_window_get_scale_factor(surface);
    gdk_device_get_position(pointer, nullptr, &drag->pointer_x, &drag->pointer_y);
    gtk_window_get_position(window, &drag->window_x, &drag->window_y);
    // While the pointer stays on the window, the X server tells where it is.
    // Under XWayland it stops telling once the pointer runs off the window,
    // which a hand does within a frame or two: a surface over the whole
    // output follows it from there.
    auto overlay = PointerOverlay::open(
        drag->pointer_x * drag->scale, drag->pointer_y * drag->scale,
        {.moved =
             [drag](int x, int y) {
                 drag->overlay_has_pointer = true;
                 move_to(*drag, x / drag->scale, y / drag->scale);
             },
         .ended = [drag] { finish(drag); }});
    if (overlay) drag->overlay = std::move(*overlay);
    drag->timer = g_timeout_add(kFollowMs, follow, drag);
}

}  // namespace tolvarin::shell
