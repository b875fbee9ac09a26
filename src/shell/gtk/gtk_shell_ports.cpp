#include "shell/gtk/gtk_shell_ports.h"

#include <chrono>
#include <future>

#include <gdk/gdk.h>

#include "core/json/wire_write.h"
#include "recording/quick/window_shell.h"

namespace tolvarin::shell {

std::optional<bool> GtkShellPorts::pill_visible() {
    auto facts = poster_.facts(quick::kPillWindow);
    if (!facts) return std::nullopt;
    return facts->visible;
}

void GtkShellPorts::hide_pill() {
    if (!pill_shell_) return;
    // Only the window goes: the pill shell's own hide would also let go of
    // the screenshot shortcut, and a second press during the snip would then
    // reach the program that has the keyboard (an editor's Save As, a
    // terminal's Ctrl+S that stops its output).
    // A round trip after the hide returns once the display server has taken
    // the window away. A loop that is ending drops the job, and its promise
    // wakes us.
    auto owned = std::make_unique<std::promise<void>>();
    auto done = owned->get_future();
    auto posted = poster_.post([owned = std::move(owned)](WebWindows& w, WindowOps&) {
        (void)w.hide(quick::kPillWindow);
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
        owned->set_value();
    });
    if (posted) (void)done.wait_for(std::chrono::seconds(1));
}

void GtkShellPorts::show_pill() {
    if (pill_shell_) pill_shell_->show_pill();
}

void GtkShellPorts::screenshot_taken(const ScreenshotTaken& shot) {
    auto payload = json::to_wire(shot);
    if (!payload) return;
    (void)poster_.post([payload = std::move(*payload)](WebWindows& w, WindowOps&) {
        w.emit_all("screenshot-taken", payload);
    });
}

using SaveAnswer = Result<std::optional<std::filesystem::path>>;

SaveAnswer GtkShellPorts::save_dialog(const share::SaveRequest& request) {
    auto owned = std::make_unique<std::promise<SaveAnswer>>();
    auto answer = owned->get_future();
    // A job the ending loop drops takes its promise along, which wakes the
    // waiting worker; so does a dialog the end closes, as cancelled.
    auto posted = poster_.post([request, dialogs = dialogs_, owned = std::move(owned)](WebWindows& windows,
                                                                                       WindowOps&) mutable {
        auto open = dialogs.lock();
        if (!open) return owned->set_value(std::optional<std::filesystem::path>());
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            request.title.c_str(), windows.window_of("main"), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.confirm_overwrite);
        if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
        gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        open->show(dialog, [owned = std::move(owned)](GtkFileChooser* chosen, gint response) {
            if (!chosen || response != GTK_RESPONSE_ACCEPT)
                return owned->set_value(std::optional<std::filesystem::path>());
            gchar* name = gtk_file_chooser_get_filename(chosen);
            if (!name) return owned->set_value(fail(AppError::io("the chosen place is not a file-system path")));
            std::filesystem::path path(name);
            g_free(name);
            owned->set_value(std::optional(std::move(path)));
        });
    });
    if (!posted) return fail(posted.error());
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(AppError::io("the event loop is gone"));
    }
}

}  // namespace tolvarin::shell
