// A web process that WebKit ends without a word, inside the real program: a
// GTK module (loaded through GTK_MODULES) that ends the web process the
// program's views share while none of the views' handlers of
// "web-process-terminated" hears of it. That is what WebKit does when its
// network process asks for the end of a page's process, for instance over
// a storage request that reached it before the page's site did: the views
// lose their pages and only that signal would have said so.
//
// The test writes "request" into $TOLVARIN_SILENT_END_DIR; the module
// answers in "answer": "ended <views>", or "error=<what>".
#include <gmodule.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtk_module_support.h"

namespace {

std::string control_dir() {
    const char* dir = g_getenv("TOLVARIN_SILENT_END_DIR");
    return dir ? dir : "";
}

void collect_views(GtkWidget* widget, std::vector<WebKitWebView*>& views) {
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        views.push_back(WEBKIT_WEB_VIEW(widget));
        return;
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) collect_views(GTK_WIDGET(c->data), views);
    g_list_free(children);
}

// Every web view of the program, in shown and hidden windows alike.
std::vector<WebKitWebView*> all_views() {
    std::vector<WebKitWebView*> views;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) collect_views(GTK_WIDGET(t->data), views);
    g_list_free(toplevels);
    return views;
}

// What the module holds of one view: the view's own handlers of the signal,
// held until the view has loaded a document again (WebKit may tell of the
// end more than once), and the handler that waits for that load. A program
// that never loads the page again never hears of the end at all.
struct Held {
    std::vector<gulong> handlers;
    gulong waiting = 0;
};

void on_load_again(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* held = static_cast<Held*>(data);
    for (const gulong handler : held->handlers) g_signal_handler_unblock(view, handler);
    g_signal_handler_disconnect(view, held->waiting);  // frees `held`
}

void end_untold() {
    const std::vector<WebKitWebView*> views = all_views();
    if (views.empty()) {
        tolvarin::test::gtk_module::answer_in(control_dir(), "error=no web view");
        return;
    }
    const guint signal = g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW);
    const auto unblocked = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    std::size_t count = 0;
    for (WebKitWebView* view : views) {
        auto* held = new Held;
        // GLib's matched forms act only on a handler's function or data,
        // which a module does not know: each handler is found by the signal.
        while (const gulong handler = g_signal_handler_find(view, unblocked, signal, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_block(view, handler);
            held->handlers.push_back(handler);
        }
        count += held->handlers.size();
        held->waiting = g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_again), held,
                                              [](gpointer data, GClosure*) { delete static_cast<Held*>(data); },
                                              GConnectFlags(0));
    }
    // The views share one process: ending it through one ends the pages of
    // all, and WebKit tells of it before the call returns.
    webkit_web_view_terminate_web_process(views.front());
    tolvarin::test::gtk_module::answer_in(
        control_dir(), "ended " + std::to_string(views.size()) + " views, " + std::to_string(count) + " handlers held");
}

gboolean poll_requests(gpointer) {
    const std::string file = control_dir() + "/request";
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
    std::remove(file.c_str());
    end_untold();
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    if (!control_dir().empty()) g_timeout_add(100, poll_requests, nullptr);
}
