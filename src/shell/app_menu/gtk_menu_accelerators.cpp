#include "shell/app_menu/gtk_menu_accelerators.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/app_menu/app_menu_model.h"

namespace tolvarin::shell::app_menu {

namespace {

// What a shortcut needs when pressed; freed with its closure.
struct Binding {
    std::shared_ptr<GtkMenuAccelerators::Activated> activated;
    std::string id;
};

gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    (*binding->activated)(binding->id);
    return TRUE;
}

void free_binding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }

// GTK hands a key to the window's accelerators before the focused widget,
// so a page would never see Control+R and the like. Here the focused widget
// goes first. A web view answers at once that it took the key and, once its
// page has seen it, hands back a key the page left alone (no preventDefault,
// no editing command) by dispatching it again, flagged so that it passes the
// view; only on that second pass does the key reach the accelerators. The
// window's own key bindings come last, as in GTK's handler, which must not
// run after this one: it would give the key to the view once more.
gboolean focus_first(GtkWidget* widget, GdkEventKey* event, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
}

}  // namespace

unsigned modifiers_of(const shortcut::Modifiers& m) {
    unsigned mask = 0;
    if (m.control) mask |= GDK_CONTROL_MASK;
    if (m.shift) mask |= GDK_SHIFT_MASK;
    if (m.alt) mask |= GDK_MOD1_MASK;
    if (m.super) mask |= GDK_SUPER_MASK;
    return mask;
}

unsigned keyval_of(shortcut::Key key) {
    using shortcut::Key;
    const auto k = static_cast<int>(key);
    // Accelerators match the unshifted key value: lower-case letters.
    if (key >= Key::A && key <= Key::Z) return GDK_KEY_a + (k - static_cast<int>(Key::A));
    if (key >= Key::Digit0 && key <= Key::Digit9) return GDK_KEY_0 + (k - static_cast<int>(Key::Digit0));
    switch (key) {
        case Key::Comma:
            return GDK_KEY_comma;
        case Key::Period:
            return GDK_KEY_period;
        case Key::Equal:
            return GDK_KEY_equal;
        case Key::Minus:
            return GDK_KEY_minus;
        case Key::Plus:
            return GDK_KEY_plus;
        default:
            return 0;
    }
}

Result<std::unique_ptr<GtkMenuAccelerators>> GtkMenuAccelerators::create(Activated activated) {
    auto shared = std::make_shared<Activated>(std::move(activated));
    std::unique_ptr<GtkMenuAccelerators> self(new GtkMenuAccelerators(gtk_accel_group_new()));
    for (const auto& shortcut : menu_shortcuts()) {
        auto hotkey = TRY(shortcut::validate_accelerator(shortcut.accelerator));
        const unsigned keyval = keyval_of(hotkey.key);
        if (keyval == 0) return fail(AppError::io("no key for the shortcut " + shortcut.accelerator));
        GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), new Binding{shared, shortcut.id}, free_binding);
        gtk_accel_group_connect(self->group_, keyval, GdkModifierType(modifiers_of(hotkey.modifiers)), GTK_ACCEL_VISIBLE, closure);
    }
    return self;
}

GtkMenuAccelerators::~GtkMenuAccelerators() { g_object_unref(group_); }

void GtkMenuAccelerators::attach(GtkWindow* window) {
    if (!window) return;
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(window));
    if (g_slist_find(groups, group_)) return;
    gtk_window_add_accel_group(window, group_);
    g_signal_connect(window, "key-press-event", G_CALLBACK(focus_first), nullptr);
}

}  // namespace tolvarin::shell::app_menu
