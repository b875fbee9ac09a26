/*
 * Carries out the plugin commands of a page: `call` compares the command name with each known one
 * and answers through the responder. Window, event and clipboard commands answer before `call`
 * returns, while the open dialog and the popup menu take the responder with them and answer once
 * the user has finished. What must outlive the call sits on the heap: GTK holds the HtmlClip for
 * the clipboard and the MenuCall for the menu's "deactivate" handler, and frees each through a
 * callback given with it. An unmatched name is answered with the not-found text.
 */
#include "shell/gtk/shell_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/shortcut/accelerator.h"
#include "shell/app_menu/gtk_menu_accelerators.h"
#include "shell/permissions/ipc_access.h"

namespace tolvarin::shell {

namespace {

// The answer's second field is JSON text, so a command with nothing to return still sends the word
// null.
ipc::Answer null_answer() { return ipc::Answer{true, "null"}; }

ipc::Answer json_answer(const json::Json& value) { return ipc::Answer{true, json::dump_compact(value)}; }

// Turns a window operation's outcome into an answer: null on success, the error's message
// otherwise.
ipc::Answer done(const Result<void>& result) {
    return result ? null_answer() : ipc::ipc_text(result.error().message());
}

// A value of another type counts as missing, so an event given as 5 is refused just like no event
// at all.
std::optional<std::string> text_arg(const json::Json& args, const char* name) {
    auto found = args.find(name);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The text taken out of the arguments rather than copied: a document on its
// way to the clipboard is copied once, by the clipboard, when it is pasted.
std::optional<std::string> take_text(json::Json& args, const char* name) {
    // `get_ref` reaches the string inside the arguments, and the move leaves it unspecified there,
    // so a name must not be read from `args` again after it was taken.
    auto found = args.find(name);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return std::move(found->get_ref<std::string&>());
}

// For a listen call without its event this gives: invalid args `event` for command
// plugin:event|listen.
ipc::Answer invalid_args(const PageCall& call, const char* what) {
    return ipc::ipc_text("invalid args `" + std::string(what) + "` for command " + call.command);
}

// The clipboard's copy of an HTML text with its plain alternative.
struct HtmlClip {
    std::string html;
    std::string text;
};

// GTK hands these numbers back to clip_get as `info`, so the target table in write_html and the
// branch in clip_get must agree on them.
enum ClipTarget : guint { kClipHtml = 1, kClipText = 2 };

void clip_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    // GTK may ask again for every paste, so the clip is only read here and stays whole for the
    // next request.
    const auto& clip = *static_cast<HtmlClip*>(data);
    if (info == kClipHtml) {
        // The 8 is the bits per unit; the length goes along in bytes, so the text needs no
        // terminator.
        gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                               reinterpret_cast<const guchar*>(clip.html.data()), static_cast<gint>(clip.html.size()));
    } else {
        // The three plain text targets share this branch; GTK converts the UTF-8 text to whichever
        // of them was asked for.
        gtk_selection_data_set_text(selection, clip.text.c_str(), static_cast<gint>(clip.text.size()));
    }
}

// GTK calls this when the clipboard's contents are replaced or cleared, which ends the clip's
// life.
void clip_clear(GtkClipboard*, gpointer data) { delete static_cast<HtmlClip*>(data); }

// Whether the clipboard took the page; it keeps both texts until another
// copy replaces them.
bool write_html(std::string html, std::string text) {
    static const GtkTargetEntry kTargets[] = {
        {const_cast<gchar*>("text/html"), 0, kClipHtml},
        {const_cast<gchar*>("UTF8_STRING"), 0, kClipText},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kClipText},
        {const_cast<gchar*>("text/plain"), 0, kClipText},
    };
    // A raw pointer, because ownership passes to the clipboard once it accepts the data; from then
    // on clip_clear does the delete.
    auto* clip = new HtmlClip{std::move(html), std::move(text)};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // When GTK refuses the data it ignores both callbacks, so clip_clear will not run and the clip
    // has to be deleted here.
    if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), clip_get, clip_clear, clip)) {
        delete clip;
        return false;
    }
    // Null with a count of 0 stands for all the targets: a clipboard manager may store them, so
    // that the copy can outlast the program.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return true;
}

}  // namespace

void ShellCommands::call(PageCall call, ipc::Responder respond) {
    // Both references point into the local `call`, which ends with this method; whatever a later
    // answer needs has to be copied or moved out first.
    const std::string& c = call.command;
    const std::string& label = call.window;
    if (c == "plugin:event|listen" || c == "plugin:event|unlisten") {
        auto event = text_arg(call.args, "event");
        if (!event) return respond(invalid_args(call, "event"));
        // Answered first: the page's listener is in place before the kept
        // events arrive.
        respond(null_answer());
        if (c == "plugin:event|listen") windows_.listen(label, *event);
        else windows_.unlisten(label, *event);
        return;
    }
    if (c == "plugin:event|emit" || c == "plugin:event|emit_to") {
        auto event = text_arg(call.args, "event");
        if (!event) return respond(invalid_args(call, "event"));
        // An event without a payload carries null; otherwise the parsed value is written out again
        // as compact JSON.
        auto payload = call.args.contains("payload") ? json::dump_compact(call.args["payload"]) : std::string("null");
        if (c == "plugin:event|emit") {
            windows_.emit_all(*event, payload);
            return respond(null_answer());
        }
        // Only emit_to gets this far. It reaches a single window, so a failure to deliver goes
        // back to the page, whereas emit answers null regardless.
        auto target = text_arg(call.args, "target");
        if (!target) return respond(invalid_args(call, "target"));
        return respond(done(windows_.emit(*target, *event, payload)));
    }
    if (c == "plugin:window|minimize") return respond(done(windows_.minimize(label)));
    if (c == "plugin:window|toggle_maximize" || c == "plugin:window|internal_toggle_maximize")
        return respond(done(windows_.toggle_maximize(label)));
    if (c == "plugin:window|is_maximized") {
        // A window without facts is reported as not maximized rather than as an error.
        auto facts = windows_.facts(label);
        return respond(json_answer(json::Json(facts && facts->maximized)));
    }
    if (c == "plugin:window|close") {
        // The window's label is all the callback gets; it returns no result, so the answer is null
        // whatever it did.
        close_(label);
        return respond(null_answer());
    }
    if (c == "plugin:window|start_dragging") return respond(done(windows_.start_dragging(label)));
    if (c == "plugin:clipboard-manager|write_text") {
        // Taking the text changes only this method's own copy of the call; GTK makes its own copy
        // in gtk_clipboard_set_text.
        auto text = take_text(call.args, "text");
        if (!text) return respond(invalid_args(call, "text"));
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                               static_cast<gint>(text->size()));
        return respond(null_answer());
    }
    if (c == "plugin:clipboard-manager|write_html") {
        auto html = take_text(call.args, "html");
        if (!html) return respond(invalid_args(call, "html"));
        auto text = take_text(call.args, "altText");
        // Without an altText the HTML source doubles as the plain text. It must be copied here,
        // before the next statement moves `html` away.
        if (!text) text = *html;
        if (!write_html(std::move(*html), std::move(*text))) {
            // The page then writes the plain text alone.
            if (log_) log_->line("The clipboard did not take the copied page; the copy is the plain text alone");
            return respond(ipc::ipc_text("the clipboard did not take the page"));
        }
        return respond(null_answer());
    }
    if (c == "plugin:dialog|open") return open_dialog(call, std::move(respond));
    if (c == "plugin:menu|popup") return popup_menu(call, std::move(respond));
    respond(ipc::ipc_text(not_found_text(c)));
}

void ShellCommands::open_dialog(const PageCall& call, ipc::Responder respond) {
    // Anything but an object becomes an empty one, so the lookups below fall back to their
    // defaults without further checks.
    const json::Json options = call.args.contains("options") && call.args["options"].is_object()
                                   ? call.args["options"]
                                   : json::Json::object();
    // True only for a JSON true; a missing option, a 1 or the text "true" all count as false.
    auto flag = [&](const char* name) { return options.contains(name) && options[name].is_boolean() && options[name].get<bool>(); };
    const bool directory = flag("directory");
    const bool multiple = flag("multiple");
    const std::string title = text_arg(options, "title").value_or(directory ? "Choose a folder" : "Open");

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), windows_.window_of(call.window),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    if (auto start = text_arg(options, "defaultPath")) {
        // An existing folder is opened itself; any other path is taken as a file, so the dialog
        // opens the folder around it with that file selected.
        if (g_file_test(start->c_str(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
        else
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start->c_str());
    }
    if (options.contains("filters") && options["filters"].is_array()) {
        for (const auto& f : options["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_arg(f, "name").value_or("Files").c_str());
            if (f.contains("extensions") && f["extensions"].is_array())
                for (const auto& ext : f["extensions"])
                    if (ext.is_string()) {
                        // Case-blind, as file names on the desktop are.
                        std::string pattern = "*.";
                        // Each ASCII letter becomes a two-letter set and other characters stay as
                        // they are: "jp2" gives "*.[jJ][pP]2", which matches both a.jp2 and A.JP2.
                        for (char ch : ext.get<std::string>()) {
                            if (g_ascii_isalpha(ch)) {
                                pattern += '[';
                                pattern += g_ascii_tolower(ch);
                                pattern += g_ascii_toupper(ch);
                                pattern += ']';
                            } else {
                                pattern += ch;
                            }
                        }
                        gtk_file_filter_add_pattern(filter, pattern.c_str());
                    }
            // The chooser takes over the filter's floating reference, so nothing is released here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
    }
    // The callback runs after this method has returned, so it owns the responder and holds the
    // windows by pointer instead of capturing local references.
    dialogs_->show(dialog, [respond = std::move(respond), windows = &windows_, multiple](
                               GtkFileChooser* chooser, gint response) mutable {
        // Stays null when the dialog is cancelled or there is no chooser. An accepted choice gives
        // an array if `multiple` was set, even for one file, and a plain string otherwise.
        json::Json answer(nullptr);
        if (chooser && response == GTK_RESPONSE_ACCEPT) {
            json::Json paths = json::Json::array();
            std::vector<std::string> chosen;
            // Both the list and its strings belong to the caller: each name is copied, then freed,
            // and the list's nodes go last.
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* f = files; f; f = f->next) {
                chosen.emplace_back(static_cast<const char*>(f->data));
                paths.push_back(chosen.back());
                g_free(f->data);
            }
            g_slist_free(files);
            // The windows hear of the chosen paths before the page is answered, so that step is
            // over by the time the page can use a path.
            windows->user_chose(chosen);
            if (multiple) answer = std::move(paths);
            else if (!paths.empty()) answer = paths[0];
        }
        respond(ipc::Answer{true, json::dump_compact(answer)});
    });
}

namespace {

// One open popup menu: the handlers of the menu and its items share it, and it lives until the
// menu is destroyed.
struct MenuCall {
    ipc::Responder respond;
    // Set by on_menu_item; still empty at answer time when the menu was dismissed without a
    // choice.
    std::optional<std::string> chosen;
    WebKitWebView* view = nullptr;
    bool edit = false;
    bool answered = false;
    GtkWidget* menu = nullptr;
};

void answer_menu(MenuCall& pending) {
    if (pending.answered) return;
    // Set before the responder is called, so a repeated call returns above and the page gets one
    // answer.
    pending.answered = true;
    // An edit menu acts on the view itself and answers null even after a choice; any other menu
    // answers with the chosen id, or null.
    if (pending.edit) {
        if (pending.chosen) {
            static const std::pair<const char*, const char*> kCommands[] = {
                {"cut", WEBKIT_EDITING_COMMAND_CUT},
                {"copy", WEBKIT_EDITING_COMMAND_COPY},
                {"paste", WEBKIT_EDITING_COMMAND_PASTE},
                {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
            };
            for (auto [id, command] : kCommands)
                if (*pending.chosen == id) webkit_web_view_execute_editing_command(pending.view, command);
        }
        pending.respond(ipc::Answer{true, "null"});
        return;
    }
    pending.respond(ipc::Answer{true, pending.chosen ? json::dump_compact(json::Json(*pending.chosen)) : "null"});
}

// Runs once from the idle queue. The answer must come before the destroy, which frees `pending`.
gboolean answer_menu_later(gpointer data) {
    auto& pending = *static_cast<MenuCall*>(data);
    answer_menu(pending);
    // Destroying the menu drops its handlers and with them `pending`.
    gtk_widget_destroy(pending.menu);
    return G_SOURCE_REMOVE;
}

void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto& pending = *static_cast<MenuCall*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tolvarin-id"));
    // Copies the id, since the item's own string goes away with the menu.
    if (id) pending.chosen = id;
}

void on_menu_closed(GtkMenuShell*, gpointer data) {
    // The chosen item is activated after the menu closes; answer once both
    // have happened.
    g_idle_add(answer_menu_later, data);
}

// GTK calls this when the "deactivate" connection is dropped; no other code deletes the MenuCall.
void drop_menu_call(gpointer data, GClosure*) { delete static_cast<MenuCall*>(data); }

// Shows an item's shortcut beside its text; the shortcut itself belongs to
// the page, which answers the key. An accelerator this desktop has no key
// for is left out.
void show_accelerator(GtkWidget* entry, const std::string& accelerator) {
    auto hotkey = shortcut::validate_accelerator(accelerator);
    if (!hotkey) return;
    const unsigned keyval = app_menu::keyval_of(hotkey->key);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(entry));
    if (keyval == 0 || !GTK_IS_ACCEL_LABEL(label)) return;
    // This only draws the key's name; no accelerator group is involved, so pressing the key does
    // not activate the item.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval,
                              static_cast<GdkModifierType>(app_menu::modifiers_of(hotkey->modifiers)));
}

}  // namespace

void ShellCommands::popup_menu(const PageCall& call, ipc::Responder respond) {
    // Looked up before anything is created, so a refusal has nothing to release.
    WebKitWebView* view = windows_.view_of(call.window);
    if (!view) return respond(ipc::ipc_text(window_not_found(call.window).message()));
    const bool edit = call.args.contains("edit") && call.args["edit"].is_boolean() && call.args["edit"].get<bool>();

    json::Json items = call.args.contains("items") && call.args["items"].is_array() ? call.args["items"] : json::Json::array();
    // The page's own items are ignored for an edit menu. These four ids must match the ones
    // answer_menu maps to editing commands, or a choice would do nothing.
    if (edit) {
        items = json::Json::array();
        for (auto [id, label, sep] : {std::tuple{"cut", "Cut", false}, {"copy", "Copy", false},
                                      {"paste", "Paste", false}, {"select_all", "Select All", true}}) {
            json::Json item = json::Json::object();
            item["id"] = id;
            item["label"] = label;
            item["separatorBefore"] = sep;
            items.push_back(item);
        }
    }

    GtkWidget* menu = gtk_menu_new();
    // The responder moves in here, so every answer from this point goes through `pending`.
    auto* pending = new MenuCall{std::move(respond), std::nullopt, view, edit, false, menu};
    for (const auto& item : items) {
        if (!item.is_object()) continue;
        auto id = text_arg(item, "id");
        auto text = text_arg(item, "label");
        // Checked before the separator is added, so a dropped item leaves no stray line behind.
        if (!id || !text) continue;
        if (item.contains("separatorBefore") && item["separatorBefore"].is_boolean() &&
            item["separatorBefore"].get<bool>())
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        GtkWidget* entry = gtk_menu_item_new_with_label(text->c_str());
        g_object_set_data_full(G_OBJECT(entry), "tolvarin-id", g_strdup(id->c_str()), g_free);
        // Only an explicit false greys the item out; without the field it stays enabled.
        if (item.contains("enabled") && item["enabled"].is_boolean() && !item["enabled"].get<bool>())
            gtk_widget_set_sensitive(entry, FALSE);
        if (auto accelerator = text_arg(item, "accelerator")) show_accelerator(entry, *accelerator);
        g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), pending);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    // This connection owns `pending`, while the items' "activate" handlers merely borrow it;
    // destroying the menu ends them all together.
    g_signal_connect_data(menu, "deactivate", G_CALLBACK(on_menu_closed), pending, drop_menu_call,
                          static_cast<GConnectFlags>(0));
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);

    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
    // Stays at the surface's top left corner when neither the page nor a pointer gives a place.
    // Fractions are cut off below: 12.7 becomes 12.
    GdkRectangle at{0, 0, 1, 1};
    const json::Json& where = call.args.contains("at") ? call.args["at"] : json::Json(nullptr);
    if (where.is_object() && where.contains("x") && where["x"].is_number() && where.contains("y") &&
        where["y"].is_number()) {
        at.x = static_cast<int>(where["x"].get<double>());
        at.y = static_cast<int>(where["y"].get<double>());
    } else if (surface) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
    }
    if (!surface) {
        // With no surface the menu never shows and "deactivate" never comes, so the page is
        // answered here, with nothing chosen, before the destroy frees `pending`.
        answer_menu(*pending);
        gtk_widget_destroy(menu);
        return;
    }
    // GTK places and grabs for a menu by the input that opened it. The page
    // asks after the press (a click, or a key on a focused button), so the
    // view's last press stands for it.
    GdkEvent* trigger = windows_.menu_trigger(call.window);
    if (!trigger) trigger = gtk_get_current_event();
    // Both anchors are north-west, so the menu's top left corner goes to the rectangle's top left
    // corner.
    gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (trigger) gdk_event_free(trigger);
}

}  // namespace tolvarin::shell
