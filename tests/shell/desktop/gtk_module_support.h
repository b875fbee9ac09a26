#pragma once

// What the desktop tests' GTK modules share: the web view of a window found
// by its title, and an answer written where the test waits for it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tolvarin::test::gtk_module {

// Written beside the answer and renamed, so the test never reads half of it.
inline void answer_in(const std::string& dir, const std::string& text) {
    {
        std::ofstream out(dir + "/answer.part");
        out << text << "\n";
    }
    std::rename((dir + "/answer.part").c_str(), (dir + "/answer").c_str());
}

inline GtkWidget* find_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// The web view of the visible window with this title, or null.
inline WebKitWebView* view_of_window(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* t = toplevels; t && !found; t = t->next) {
        GtkWindow* window = GTK_WINDOW(t->data);
        const char* name = gtk_window_get_title(window);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && name && title == name) found = find_view(GTK_WIDGET(window));
    }
    g_list_free(toplevels);
    return found ? WEBKIT_WEB_VIEW(found) : nullptr;
}

}  // namespace tolvarin::test::gtk_module
