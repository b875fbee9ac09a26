// Reads what a page of the real program shows: a GTK module (loaded through
// GTK_MODULES) that asks a window's web view for the text of the elements a
// CSS selector matches, so a desktop test can check words on the screen
// instead of only taking their picture.
//
// The test writes "request" into $TOLVARIN_PAGE_READER_DIR: the window's
// title, the selector and what to read of the matching elements, one per
// line. The module answers in "answer", after a first line
// "matches=<count>", one line per element or per line of text; or one line
// "error=<why>". What can be read:
//   text   (or nothing) each element's text, white space collapsed;
//   boxes  a line "viewport=<width> <height>", then "<element>\t<left> <top>
//          <right> <bottom>" of each element in the page's pixels, less what
//          its scrolling ancestors hide (the user can scroll to that), or
//          "<element>\thidden" when nothing of it shows. An ancestor that
//          only cuts (overflow hidden, as the page's own root does) takes
//          nothing off: a control it cuts in part is cut off for the user;
//   lines  the text of each line the elements' words are laid out on, as
//          they read from left to right;
//   menu   (title and selector unused) each item of the native menu that
//          is open: "<label>\t<accelerator>", the accelerator as GTK shows
//          it, empty when there is none;
//   offers (title and selector unused) each item of the open native menu
//          and whether it can be chosen: "<label>\ton" or "<label>\toff";
//   clipboard  (title and selector unused) what the program's clipboard
//          offers: "html <bytes> <its first 32 bytes>" and "text <bytes>
//          <its first 32 bytes>", "none" for a target it does not offer;
//   stall  (title and selector unused) the longest time in milliseconds the
//          main loop took to come back to a timer that asks for it every
//          millisecond, since the last such reading; the first one starts
//          the timer and reads 0.
#include <gmodule.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// What each kind reads, with `selector` given as an argument.
constexpr const char* kTextScript =
    "const all = [...document.querySelectorAll(selector)];"
    "return ['matches=' + all.length, ...all.map((e) => e.textContent.replace(/\\s+/g, ' ').trim())].join('\\n');";

constexpr const char* kBoxesScript =
    "const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +"
    "  (e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' :"
    "   ' \"' + e.textContent.replace(/\\s+/g, ' ').trim().slice(0, 30) + '\"');"
    "const shown = (e) => {"
    "  let r = e.getBoundingClientRect();"
    "  if (r.width === 0 || r.height === 0) return null;"
    "  const style = getComputedStyle(e);"
    "  if (style.visibility !== 'visible') return null;"
    "  let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };"
    "  const scrolls = (o) => o === 'auto' || o === 'scroll';"
    "  for (let a = e.parentElement; a && a !== document.documentElement; a = a.parentElement) {"
    "    const s = getComputedStyle(a);"
    "    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;"
    "    const c = a.getBoundingClientRect();"
    "    if (box.r <= c.left || box.l >= c.right || box.b <= c.top || box.t >= c.bottom) return null;"
    "    if (scrolls(s.overflowX)) { box.l = Math.max(box.l, c.left); box.r = Math.min(box.r, c.right); }"
    "    if (scrolls(s.overflowY)) { box.t = Math.max(box.t, c.top); box.b = Math.min(box.b, c.bottom); }"
    "    if (box.r <= box.l || box.b <= box.t) return null;"
    "  }"
    "  return box;"
    "};"
    "const all = [...document.querySelectorAll(selector)];"
    "return ['matches=' + all.length, 'viewport=' + innerWidth + ' ' + innerHeight, ...all.map((e) => {"
    "  const b = shown(e);"
    "  return name(e) + '\\t' + (b ? [b.l, b.t, b.r, b.b].join(' ') : 'hidden');"
    "})].join('\\n');";

constexpr const char* kLinesScript =
    "const glyphs = [];"
    "for (const root of document.querySelectorAll(selector)) {"
    "  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);"
    "  for (let node = walk.nextNode(); node; node = walk.nextNode()) {"
    "    for (let i = 0; i < node.data.length; i++) {"
    "      const range = document.createRange();"
    "      range.setStart(node, i);"
    "      range.setEnd(node, i + 1);"
    "      const r = [...range.getClientRects()].find((q) => q.width > 0 && q.height > 0);"
    "      if (r) glyphs.push({ c: node.data[i], l: r.left, t: r.top, b: r.bottom });"
    "    }"
    "  }"
    "}"
    "glyphs.sort((x, y) => x.t - y.t || x.l - y.l);"
    "const rows = [];"
    "for (const g of glyphs) {"
    "  const middle = (g.t + g.b) / 2;"
    "  const row = rows.find((w) => middle > w.t && middle < w.b);"
    "  if (row) row.glyphs.push(g); else rows.push({ t: g.t, b: g.b, glyphs: [g] });"
    "}"
    "const text = rows.map((w) => w.glyphs.sort((x, y) => x.l - y.l).map((g) => g.c).join('').replace(/\\s+/g, ' ').trim());"
    "return ['matches=' + text.length, ...text].join('\\n');";

void read_page(const std::string& title, const std::string& selector, const std::string& kind) {
    const char* body = kind == "boxes" ? kBoxesScript : kind == "lines" ? kLinesScript : kTextScript;
    if (!kind.empty() && kind != "text" && kind != "boxes" && kind != "lines") {
        answer("error=no such reading " + kind);
        return;
    }
    WebKitWebView* view = view_of_window(title);
    if (!view) {
        answer("error=no window " + title);
        return;
    }
    // The selector reaches the page as an argument, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "selector", "s", selector.c_str());
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, on_text, nullptr);
}

void collect_items(GtkWidget* widget, gpointer data) {
    auto* lines = static_cast<std::vector<std::string>*>(data);
    if (!GTK_IS_MENU_ITEM(widget) || GTK_IS_SEPARATOR_MENU_ITEM(widget) || !gtk_widget_get_visible(widget)) return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    std::string line = GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
    line += "\t";
    if (GTK_IS_ACCEL_LABEL(label)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
        if (key != 0) {
            gchar* shown = gtk_accelerator_get_label(key, mods);
            line += shown;
            g_free(shown);
        }
    }
    lines->push_back(line);
}

void collect_offers(GtkWidget* widget, gpointer data) {
    auto* lines = static_cast<std::vector<std::string>*>(data);
    if (!GTK_IS_MENU_ITEM(widget) || GTK_IS_SEPARATOR_MENU_ITEM(widget) || !gtk_widget_get_visible(widget)) return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    lines->push_back(std::string(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "") +
                     (gtk_widget_get_sensitive(widget) ? "\ton" : "\toff"));
}

// The items of the menus on the screen now, each as `collect` words it.
void read_menu(GtkCallback collect) {
    std::vector<std::string> lines;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (gtk_widget_get_mapped(GTK_WIDGET(t->data)) && GTK_IS_MENU(child))
            gtk_container_foreach(GTK_CONTAINER(child), collect, &lines);
    }
    g_list_free(toplevels);
    std::string text = "matches=" + std::to_string(lines.size());
    for (const std::string& line : lines) text += "\n" + line;
    answer(text);
}

// One target of the clipboard, read as another program pasting would.
void read_target(const char* target, std::vector<std::string>* lines, void (*then)(std::vector<std::string>*)) {
    struct Pending {
        std::vector<std::string>* lines;
        std::string name;
        void (*then)(std::vector<std::string>*);
    };
    auto* pending = new Pending{lines, std::string(target) == "text/html" ? "html" : "text", then};
    gtk_clipboard_request_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE),
        [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(user));
            const gint length = data ? gtk_selection_data_get_length(data) : -1;
            if (length < 0) {
                p->lines->push_back(p->name + " none");
            } else {
                const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
                p->lines->push_back(p->name + " " + std::to_string(length) + " " +
                                    std::string(bytes, std::min<gint>(length, 32)));
            }
            p->then(p->lines);
        },
        pending);
}

void read_clipboard() {
    read_target("text/html", new std::vector<std::string>, [](std::vector<std::string>* lines) {
        read_target("UTF8_STRING", lines, [](std::vector<std::string>* done) {
            std::unique_ptr<std::vector<std::string>> all(done);
            answer("matches=" + std::to_string(all->size()) + "\n" + all->at(0) + "\n" + all->at(1));
        });
    });
}

struct Stall {
    bool ticking = false;
    gint64 last = 0;
    gint64 longest = 0;
};
Stall stall;

gboolean stall_tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    stall.longest = std::max(stall.longest, now - stall.last);
    stall.last = now;
    return G_SOURCE_CONTINUE;
}

void read_stall() {
    answer("matches=1\n" + std::to_string(static_cast<double>(stall.longest) / 1000.0));
    stall.longest = 0;
    stall.last = g_get_monotonic_time();
    if (!stall.ticking) g_timeout_add_full(G_PRIORITY_HIGH, 1, stall_tick, nullptr, nullptr);
    stall.ticking = true;
}

gboolean poll_requests(gpointer) {
    const std::string file = control_dir() + "/request";
    std::ifstream in(file);
    if (!in) return G_SOURCE_CONTINUE;
    std::string title, selector, kind;
    if (!std::getline(in, title) || !std::getline(in, selector)) return G_SOURCE_CONTINUE;
    std::getline(in, kind);
    in.close();
    std::remove(file.c_str());
    if (kind == "menu")
        read_menu(collect_items);
    else if (kind == "offers")
        read_menu(collect_offers);
    else if (kind == "clipboard")
        read_clipboard();
    else if (kind == "stall")
        read_stall();
    else
        read_page(title, selector, kind);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    if (!control_dir().empty()) g_timeout_add(50, poll_requests, nullptr);
}
