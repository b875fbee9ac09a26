// A touchpad inside the real program: a GTK module (loaded through
// GTK_MODULES) that plays two-finger pinches on the program's own web views,
// as GDK delivers them from a touchpad, and tells the test what each page
// made of it. A virtual X server has no touchpad, so the events are made
// here, in the program's process, and go through GTK's normal dispatch.
//
// The test writes "request" into $TOLVARIN_PINCH_DIR: the window's title,
// a CSS selector of the element to pinch over and the final scale, one per
// line. The module answers in "answer", one line:
//   visual=<visualViewport.scale> level=<the view's zoom level> zoom=<text of #zoom-reset>
#include <gmodule.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gtk_module_support.h"

namespace {

constexpr int kUpdates = 8;
constexpr guint kUpdateMs = 30;
// The page gets time to act on the end (and WebKit to finish an animated
// zoom of its own) before it is asked.
constexpr guint kSettleMs = 1000;

std::string control_dir() {
    const char* dir = g_getenv("TOLVARIN_PINCH_DIR");
    return dir ? dir : "";
}

struct Pinch {
    WebKitWebView* view = nullptr;
    double scale = 1.0;
    double x = 0, y = 0;  // in the view's window
    int step = 0;
};

void answer(const std::string& text) { tolvarin::test::gtk_module::answer_in(control_dir(), text); }

using tolvarin::test::gtk_module::view_of_window;

// One touchpad pinch event at the pinch's point, as the X server's
// touchpad driver would report it through XInput.
void send(Pinch& p, GdkTouchpadGesturePhase phase, double scale) {
    GtkWidget* widget = GTK_WIDGET(p.view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
    event->touchpad_pinch.window = GDK_WINDOW(g_object_ref(window));
    event->touchpad_pinch.send_event = FALSE;
    event->touchpad_pinch.phase = phase;
    event->touchpad_pinch.n_fingers = 2;
    event->touchpad_pinch.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    event->touchpad_pinch.x = p.x;
    event->touchpad_pinch.y = p.y;
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    event->touchpad_pinch.x_root = origin_x + p.x;
    event->touchpad_pinch.y_root = origin_y + p.y;
    event->touchpad_pinch.scale = scale;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void on_state(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pinch> p(static_cast<Pinch*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::ostringstream text;
    if (!value) {
        text << "error=" << (error ? error->message : "unknown");
        if (error) g_error_free(error);
    } else {
        gchar* state = jsc_value_to_string(value);
        text << state << " level=" << webkit_web_view_get_zoom_level(p->view);
        g_free(state);
        g_object_unref(value);
    }
    answer(text.str());
}

gboolean ask_state(gpointer data) {
    auto* p = static_cast<Pinch*>(data);
    const char* script =
        "'visual=' + window.visualViewport.scale + ' zoom=' + "
        "((document.getElementById('zoom-reset') || {}).textContent || 'none').trim()";
    webkit_web_view_evaluate_javascript(p->view, script, -1, nullptr, nullptr, nullptr, on_state, p);
    return G_SOURCE_REMOVE;
}

gboolean next_event(gpointer data) {
    auto* p = static_cast<Pinch*>(data);
    if (p->step == 0) {
        send(*p, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0);
    } else if (p->step <= kUpdates) {
        send(*p, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.0 + (p->scale - 1.0) * p->step / kUpdates);
    } else {
        send(*p, GDK_TOUCHPAD_GESTURE_PHASE_END, p->scale);
        g_timeout_add(kSettleMs, ask_state, p);
        return G_SOURCE_REMOVE;
    }
    ++p->step;
    return G_SOURCE_CONTINUE;
}

// The element's centre, in the view's own coordinates, then the pinch.
void on_point(GObject* source, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pinch*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    double x = -1, y = -1;
    if (value) {
        gchar* text = jsc_value_to_string(value);
        if (std::sscanf(text, "%lf %lf", &x, &y) != 2) x = -1;
        g_free(text);
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    if (x < 0) {
        answer("error=no such element");
        delete p;
        return;
    }
    GtkWidget* widget = GTK_WIDGET(p->view);
    if (!gtk_widget_get_has_window(widget)) {
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        x += a.x;
        y += a.y;
    }
    p->x = x;
    p->y = y;
    g_timeout_add(kUpdateMs, next_event, p);
}

void start(const std::string& title, const std::string& selector, double scale) {
    WebKitWebView* view = view_of_window(title);
    if (!view) {
        answer("error=no window " + title);
        return;
    }
    auto* p = new Pinch{view, scale};
    // The selector reaches the page as an argument, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "selector", "s", selector.c_str());
    const char* body =
        "const r = document.querySelector(selector)?.getBoundingClientRect();"
        "return r ? (r.left + r.width / 2) + ' ' + (r.top + r.height / 2) : 'none';";
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, on_point, p);
}

gboolean poll_requests(gpointer) {
    const std::string file = control_dir() + "/request";
    std::ifstream in(file);
    if (!in) return G_SOURCE_CONTINUE;
    std::string title, selector, scale;
    if (!std::getline(in, title) || !std::getline(in, selector) || !std::getline(in, scale)) return G_SOURCE_CONTINUE;
    in.close();
    std::remove(file.c_str());
    start(title, selector, std::stod(scale));
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    if (!control_dir().empty()) g_timeout_add(100, poll_requests, nullptr);
}
