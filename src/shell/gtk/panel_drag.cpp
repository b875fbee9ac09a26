#include "shell/gtk/panel_drag.h"

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "shell/wayland/pointer_overlay.h"
#include "shell/windows/tiling_wm.h"

namespace tolvarin::shell {

namespace {

// About a frame: the window keeps up with the hand.
constexpr guint kFollowMs = 16;

// The drag a window is in, if any.
constexpr const char* kDragKey = "tolvarin-panel-drag";

struct Drag {
    GtkWindow* window = nullptr;  // held for the drag
    GdkDevice* pointer = nullptr;
    int scale = 1;  // screen points to a GDK point
    int pointer_x = 0, pointer_y = 0;
    int window_x = 0, window_y = 0;
    // Where the drag last asked the window to go, which the toolkit's idea
    // of its place lags.
    std::optional<std::pair<int, int>> asked;
    guint timer = 0;
    // The drag ends with its window: a window destroyed once the main loop
    // has stopped (at the program's end) runs no more polls, and the overlay
    // and its thread would otherwise outlive the windows into the exit.
    gulong destroyed = 0;
    // On a wlroots desktop: the pointer wherever it goes. Once it has the
    // pointer, the X server knows neither where the pointer is nor when the
    // button goes up.
    std::unique_ptr<PointerOverlay> overlay;
    bool overlay_has_pointer = false;
};

// Sway finds the window under the pointer only when the pointer moves: once
// the overlay takes no input, or has gone, a press made before a move (a
// second drag begun at once) would reach the overlay or no window. A move
// by nothing has it look at once.
void give_pointer_back() {
    if (const auto socket = tiling::socket_path())
        (void)tiling::ask(*socket, tiling::kRunCommand, "seat * cursor move 0 0");
}

void finish(Drag* drag) {
    if (drag->timer) g_source_remove(drag->timer);
    if (drag->destroyed) g_signal_handler_disconnect(drag->window, drag->destroyed);
    drag->overlay.reset();
    if (g_object_get_data(G_OBJECT(drag->window), kDragKey) == drag)
        g_object_set_data(G_OBJECT(drag->window), kDragKey, nullptr);
    g_object_unref(drag->window);
    delete drag;
}

void on_window_destroyed(GtkWidget*, gpointer data) { finish(static_cast<Drag*>(data)); }

void move_to(Drag& drag, int x, int y) {
    drag.asked = std::pair{drag.window_x + x - drag.pointer_x, drag.window_y + y - drag.pointer_y};
    gtk_window_move(drag.window, drag.asked->first, drag.asked->second);
}

struct PointerState {
    int x = 0, y = 0;  // on the screen, in GDK points
    bool button_down = false;
};

// Where the pointer is and whether the first button is down, read together:
// read one after the other, a release and a move between them would move
// the window after the drag ended.
PointerState pointer_state(GdkWindow* surface, GdkDevice* pointer) {
    PointerState state;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_screen_get_root_window(gdk_window_get_screen(surface)), pointer, &state.x,
                                   &state.y, &mask);
    state.button_down = (mask & GDK_BUTTON1_MASK) != 0;
    return state;
}

gboolean follow(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(drag->window));
    const auto end = [drag] {
        drag->timer = 0;
        finish(drag);
        return G_SOURCE_REMOVE;
    };
    if (!surface || !gtk_widget_get_visible(GTK_WIDGET(drag->window))) return end();
    const PointerState state = pointer_state(surface, drag->pointer);
    // Once the overlay has the pointer the X server hears of no release: it
    // holds the button down until the overlay ends the drag. One it saw go
    // up came before the overlay was laid (a tap, a slow start), and the
    // overlay, which never sees a press, would take the bare pointer's
    // moves for the drag's until the next click. Once the overlay heard the
    // button itself, it knows better: the X server hears the stale button
    // go up as the overlay hands the pointer back, before the overlay has
    // seen whether the hand takes hold again.
    const bool overlay_knows = drag->overlay && drag->overlay->heard_button();
    if (!state.button_down && !overlay_knows) return end();
    if (drag->overlay_has_pointer) return G_SOURCE_CONTINUE;
    move_to(*drag, state.x, state.y);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void drag_panel(GtkWindow* window, std::optional<ScreenPoint> pressed) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    const PointerState state = pointer_state(surface, pointer);
    if (!state.button_down) return;
    auto* drag = new Drag;
    drag->window = GTK_WINDOW(g_object_ref(window));
    drag->pointer = pointer;
    drag->scale = gdk_window_get_scale_factor(surface);
    // Without another drag the window has stayed put since the press, so it
    // goes as far as the hand went from there: the press reaches us through
    // the page's script, a while after the button went down.
    drag->pointer_x = pressed ? pressed->x : state.x;
    drag->pointer_y = pressed ? pressed->y : state.y;
    gtk_window_get_position(window, &drag->window_x, &drag->window_y);
    // Each press starts a drag of its own: nothing of an earlier one (its
    // overlay, its poll, what it heard of the button) may decide this one,
    // however that one fared. The earlier drag ends first, so that the two
    // never pull the window two ways, and its last place asked for is where
    // the window is: the toolkit's idea lags it. That drag may have moved
    // the window with the hand since the press, so this one goes on from
    // where the hand is now. The hand may have moved on since that drag's
    // last poll (a press right after a release that no poll saw, passed on
    // late by a busy page): that drag first takes the window there, as its
    // next poll would have, or the window would stay behind the hand by as
    // much, however long the hand then holds still. Once the overlay has
    // the pointer, the X server's idea of it is stale and the overlay's last
    // word stands.
    if (auto* earlier = static_cast<Drag*>(g_object_get_data(G_OBJECT(window), kDragKey))) {
        if (!earlier->overlay_has_pointer) move_to(*earlier, state.x, state.y);
        if (earlier->asked) std::tie(drag->window_x, drag->window_y) = *earlier->asked;
        drag->pointer_x = state.x;
        drag->pointer_y = state.y;
        finish(earlier);
    }
    g_object_set_data(G_OBJECT(window), kDragKey, drag);
    drag->destroyed = g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), drag);
    // While the pointer stays on the window, the X server tells where it is.
    // Under XWayland it stops telling once the pointer runs off the window,
    // which a hand does within a frame or two: a surface over the whole
    // output follows it from there.
    auto overlay = PointerOverlay::open(
        state.x * drag->scale, state.y * drag->scale,
        {.moved =
             [drag](int x, int y) {
                 // The overlay's first word is the pointer coming onto it,
                 // held or not: a button the X server saw go up ended the
                 // drag before, and the next poll says so, unless the
                 // overlay heard the button itself.
                 if (!drag->overlay_has_pointer) {
                     GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(drag->window));
                     const bool held = drag->overlay && drag->overlay->heard_button();
                     if (!surface || (!held && !pointer_state(surface, drag->pointer).button_down)) return;
                     drag->overlay_has_pointer = true;
                 }
                 move_to(*drag, x / drag->scale, y / drag->scale);
             },
         .ended = [drag] { finish(drag); },
         .hand_back = give_pointer_back});
    if (overlay) drag->overlay = std::move(*overlay);
    drag->timer = g_timeout_add(kFollowMs, follow, drag);
}

}  // namespace tolvarin::shell
