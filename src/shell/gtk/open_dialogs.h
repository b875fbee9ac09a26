#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace tolvarin::shell {

// The file dialogs that are open, each with the call that waits for its
// answer, so that the end can close them. A closed dialog answers its call
// as cancelled: no command worker waits on a dialog nobody will answer.
// GTK's own questions inside a file dialog ("A file named … already exists.
// Do you want to replace it?") run a main loop of their own inside ours,
// which holds every end of the program until they are answered: the end
// answers them too. Main thread only.
class OpenDialogs {
public:
    // Called once: with the dialog's response and the dialog, or, when the
    // end closed the dialog, with GTK_RESPONSE_CANCEL and no dialog.
    using Answer = std::move_only_function<void(GtkFileChooser* chooser, gint response)>;

    OpenDialogs() = default;
    ~OpenDialogs();
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;

    // Shows `dialog`, modal; its reference passes here.
    void show(GtkFileChooserNative* dialog, Answer answer);
    // Answers every open dialog as cancelled and takes it down, and answers
    // GTK's own questions as closed, so that the loops they run give the
    // main loop back. Dialogs shown from here on stay open.
    void close_all();

private:
    struct Open {
        OpenDialogs* owner = nullptr;
        GtkFileChooserNative* dialog = nullptr;
        Answer answer;
        gulong handler = 0;
    };
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);

    std::list<std::unique_ptr<Open>> open_;
    // Closed by the end, let go of when this goes: the question that the end
    // answered may still be on the stack inside them.
    std::vector<GtkFileChooserNative*> closed_;
};

}  // namespace tolvarin::shell
