/*
 * Shows the tray icon through the AppIndicator library, which wants an icon file on disk and a GTK
 * menu. install writes the icon, stores the callback, then creates the indicator with its first
 * menu; set_menu builds a whole new GTK menu around the same callback. A click travels from the
 * GTK item through its ItemBinding to that callback with the entry's id. Until install has
 * succeeded, set_menu and set_tooltip answer an error.
 */
#include "shell/tray/ayatana_tray_host.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

// The library marks its GTK 3 interface as superseded; it is still the one
// that puts a GtkMenu on the bus.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

#include "shell/tray/tray_icon.h"

namespace tolvarin::shell::tray {

namespace {

// What an activated item needs; freed with its signal connection.
struct ItemBinding {
    // Shared by the items of each menu built, so that replacing a menu neither copies nor loses
    // the function.
    std::shared_ptr<std::function<void(std::string_view)>> activated;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    (*binding->activated)(binding->id);
}

void free_binding(gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }

// Appends the entries in order and calls itself for a submenu's children. Those get the same
// callback, so an id arrives without any trace of the submenu it sat in.
void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
          const std::shared_ptr<std::function<void(std::string_view)>>& activated) {
    for (const auto& entry : entries) {
        GtkWidget* widget = nullptr;
        switch (entry.type) {
            case MenuEntry::Type::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuEntry::Type::Item:
                widget = gtk_menu_item_new_with_label(entry.label.c_str());
                // The signal connection owns the binding: free_binding deletes it when GLib drops
                // the closure, so nothing else may delete it.
                g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                                      new ItemBinding{activated, entry.id}, free_binding, GConnectFlags(0));
                break;
            case MenuEntry::Type::Submenu: {
                widget = gtk_menu_item_new_with_label(entry.label.c_str());
                GtkWidget* submenu = gtk_menu_new();
                fill(GTK_MENU_SHELL(submenu), entry.children, activated);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
                break;
            }
        }
        gtk_menu_shell_append(shell, widget);
    }
}

GtkMenu* make_menu(const TrayMenu& menu, const std::shared_ptr<std::function<void(std::string_view)>>& activated) {
    GtkWidget* widget = gtk_menu_new();
    fill(GTK_MENU_SHELL(widget), menu, activated);
    // The indicator exports only what is shown.
    gtk_widget_show_all(widget);
    return GTK_MENU(widget);
}

Result<void> write_icon(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(AppError::io("cannot create the tray icon folder: " + ec.message()));
    // The pixbuf reads these pixels in place and frees nothing. They are declared before it so
    // that they are destroyed after it.
    auto pixels = tray_icon_rgba();
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize, kIconSize * 4,
                                 nullptr, nullptr),
        g_object_unref);
    // The file's base name has to equal the icon name that install gives the indicator, which
    // looks it up in this folder.
    const auto path = dir / (std::string(AyatanaTrayHost::kIconName) + ".png");
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(AppError::io("cannot write the tray icon: " + text));
    }
    return {};
}

}  // namespace

AyatanaTrayHost::AyatanaTrayHost(IndicatorConfig config) : config_(std::move(config)) {}

AyatanaTrayHost::~AyatanaTrayHost() {
    if (indicator_) g_object_unref(indicator_);
}

Result<void> AyatanaTrayHost::install(const TrayMenu& menu, const std::string& tooltip,
                                      std::function<void(std::string_view id)> activated) {
    if (indicator_) return fail(AppError::io("the tray icon is installed already"));
    // The icon is written before the indicator is told where to find it. When that fails, no
    // indicator exists and install can be called again.
    TRY(write_icon(config_.icon_dir));
    activated_ = std::make_shared<Activated>(std::move(activated));
    indicator_ = app_indicator_new_with_path(config_.id.c_str(), std::string(kIconName).c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             config_.icon_dir.c_str());
    if (!indicator_) return fail(AppError::io("cannot create the tray icon"));
    app_indicator_set_title(indicator_, tooltip.c_str());
    app_indicator_set_menu(indicator_, make_menu(menu, activated_));
    // The indicator is made active last, once its title and menu are set.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

Result<void> AyatanaTrayHost::set_menu(const TrayMenu& menu) {
    if (!indicator_) return fail(AppError::io("no tray icon"));
    // The indicator holds the menu it is given and drops the one it had.
    app_indicator_set_menu(indicator_, make_menu(menu, activated_));
    return {};
}

Result<void> AyatanaTrayHost::set_tooltip(const std::string& tooltip) {
    if (!indicator_) return fail(AppError::io("no tray icon"));
    // The title is the one place this text goes; the icon's name and the menu stay as they are.
    app_indicator_set_title(indicator_, tooltip.c_str());
    return {};
}

}  // namespace tolvarin::shell::tray
