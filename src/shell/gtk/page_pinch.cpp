#include "shell/gtk/page_pinch.h"

#include <string>

#include "shell/bridge/bridge_script.h"

namespace tolvarin::shell {

PagePinch::PagePinch(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), gesture_(gtk_gesture_zoom_new(GTK_WIDGET(window))) {
    // On the window in the capture phase: ours before any handler of the
    // view's own, which is the window's child.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture_), GTK_PHASE_CAPTURE);
    g_signal_connect(gesture_, "begin", G_CALLBACK(on_begin), this);
    g_signal_connect(gesture_, "scale-changed", G_CALLBACK(on_scale), this);
    g_signal_connect(gesture_, "end", G_CALLBACK(on_end), this);
}

PagePinch::~PagePinch() {
    g_signal_handlers_disconnect_by_data(gesture_, this);
    g_object_unref(gesture_);
}

void PagePinch::on_begin(GtkGesture* gesture, GdkEventSequence*, gpointer data) {
    auto& p = *static_cast<PagePinch*>(data);
    // Claimed, the pinch's events stop here: the view never zooms itself.
    gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
    double x = 0, y = 0;
    gtk_gesture_get_bounding_box_center(gesture, &x, &y);
    int view_x = 0, view_y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(p.window_), GTK_WIDGET(p.view_), 0, 0, &view_x, &view_y);
    // The page's pixels are the view's logical ones at its zoom level.
    const double zoom = webkit_web_view_get_zoom_level(p.view_);
    p.x_ = (x + view_x) / (zoom > 0 ? zoom : 1);
    p.y_ = (y + view_y) / (zoom > 0 ? zoom : 1);
    p.active_ = true;
    p.scale_ = 1.0;
    p.send("gesturestart", p.scale_);
}

void PagePinch::on_scale(GtkGestureZoom*, gdouble scale, gpointer data) {
    auto& p = *static_cast<PagePinch*>(data);
    if (!p.active_) return;
    p.scale_ = scale;
    p.send("gesturechange", scale);
}

void PagePinch::on_end(GtkGesture*, GdkEventSequence*, gpointer data) {
    auto& p = *static_cast<PagePinch*>(data);
    if (!p.active_) return;
    p.active_ = false;
    p.send("gestureend", p.scale_);
}

void PagePinch::send(const char* type, double scale) {
    // The values go over as arguments; the script text is fixed.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "type", "s", type);
    g_variant_dict_insert(&args, "scale", "d", scale);
    g_variant_dict_insert(&args, "x", "d", x_);
    g_variant_dict_insert(&args, "y", "d", y_);
    const std::string fn(kGestureFunction);
    const std::string body =
        "if (typeof window." + fn + " === 'function') window." + fn + "(type, scale, x, y);";
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tolvarin::shell
