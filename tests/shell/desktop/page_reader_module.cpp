// Reads what a page of the real program shows: a GTK module (loaded through
// GTK_MODULES) that asks a window's web view for the text of the elements a
// CSS selector matches, so a desktop test can check words on the screen
// instead of only taking their picture.
//
// The test writes "request" into $TOLVARIN_PAGE_READER_DIR: the window's
// title and the selector, one per line. The module answers in "answer": the
// text of each matching element with its white space collapsed, one element
// per line, after a first line "matches=<count>"; or one line "error=<why>".
#include <gmodule.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gtk_module_support.h"

namespace {

std::string control_dir() {
    const char* dir = g_getenv("TOLVARIN_PAGE_READER_DIR");
    return dir ? dir : "";
}

void answer(const std::string& text) { tolvarin::test::gtk_module::answer_in(control_dir(), text); }

using tolvarin::test::gtk_module::view_of_window;

void on_text(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer(std::string("error=") + (error ? error->message : "unknown"));
        if (error) g_error_free(error);
        return;
    }
    gchar* text = jsc_value_to_string(value);
    answer(text);
    g_free(text);
    g_object_unref(value);
}

void read_page(const std::string& title, const std::string& selector) {
    WebKitWebView* view = view_of_window(title);
    if (!view) {
        answer("error=no window " + title);
        return;
    }
    // The selector reaches the page as an argument, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "selector", "s", selector.c_str());
    const char* body =
        "const all = [...document.querySelectorAll(selector)];"
        "return ['matches=' + all.length, ...all.map((e) => e.textContent.replace(/\\s+/g, ' ').trim())].join('\\n');";
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, on_text, nullptr);
}

gboolean poll_requests(gpointer) {
    const std::string file = control_dir() + "/request";
    std::ifstream in(file);
    if (!in) return G_SOURCE_CONTINUE;
    std::string title, selector;
    if (!std::getline(in, title) || !std::getline(in, selector)) return G_SOURCE_CONTINUE;
    in.close();
    std::remove(file.c_str());
    read_page(title, selector);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    if (!control_dir().empty()) g_timeout_add(50, poll_requests, nullptr);
}
