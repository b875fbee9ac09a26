#include "shell/gtk/open_dialogs.h"

#include <utility>

namespace tolvarin::shell {

namespace {

// GTK's questions inside its file dialogs, each in a loop of its own
// (gtk_dialog_run) that returns once the question is answered. No dialog
// of the program's own is a GtkDialog: the file dialogs themselves go
// through their native handles.
void answer_gtk_questions() {
    GList* toplevels = gtk_window_list_toplevels();
    // Held while answering: an answered question goes away.
    for (GList* item = toplevels; item; item = item->next) g_object_ref(item->data);
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (GTK_IS_DIALOG(window) && !GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window) &&
            gtk_window_get_modal(GTK_WINDOW(window)))
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free_full(toplevels, g_object_unref);
}

}  // namespace

OpenDialogs::~OpenDialogs() {
    close_all();
    for (GtkFileChooserNative* dialog : closed_) g_object_unref(dialog);
}

void OpenDialogs::show(GtkFileChooserNative* dialog, Answer answer) {
    auto& open = open_.emplace_back(std::make_unique<Open>(Open{this, dialog, std::move(answer), 0}));
    open->handler = g_signal_connect(dialog, "response", G_CALLBACK(on_response), open.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void OpenDialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* open = static_cast<Open*>(data);
    auto& list = open->owner->open_;
    std::unique_ptr<Open> answered;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != open) continue;
        answered = std::move(*it);
        list.erase(it);
        break;
    }
    if (!answered) return;
    g_signal_handler_disconnect(dialog, answered->handler);
    answered->answer(GTK_FILE_CHOOSER(dialog), response);
    // The emission holds the dialog until it returns.
    g_object_unref(dialog);
}

void OpenDialogs::close_all() {
    answer_gtk_questions();
    auto open = std::exchange(open_, {});
    for (auto& o : open) {
        g_signal_handler_disconnect(o->dialog, o->handler);
        o->answer(nullptr, GTK_RESPONSE_CANCEL);
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(o->dialog));
        closed_.push_back(o->dialog);
    }
}

}  // namespace tolvarin::shell
