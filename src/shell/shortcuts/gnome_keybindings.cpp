#include "shell/shortcuts/gnome_keybindings.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>
#include <vector>

#include "shell/shortcuts/key_symbol.h"

namespace tolvarin::shortcut {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kBindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kBindingFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr std::string_view kNoSchema = "GNOME's keyboard settings are not installed";

// GSettings ends the process on a schema it does not know: look first.
bool schema_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

std::vector<std::string> listed(GSettings* list) {
    g_auto(GStrv) paths = g_settings_get_strv(list, kListKey);
    std::vector<std::string> out;
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    return out;
}

void set_listed(GSettings* list, const std::vector<std::string>& paths) {
    std::vector<const gchar*> strv;
    for (const auto& p : paths) strv.push_back(p.c_str());
    strv.push_back(nullptr);
    g_settings_set_strv(list, kListKey, strv.data());
}

}  // namespace

std::string gnome_accelerator(const Hotkey& hotkey) {
    std::string text;
    if (hotkey.modifiers.super) text += "<Super>";
    if (hotkey.modifiers.control) text += "<Control>";
    if (hotkey.modifiers.alt) text += "<Alt>";
    if (hotkey.modifiers.shift) text += "<Shift>";
    const gchar* name = gdk_keyval_name(keysym_of(hotkey.key));
    text += name ? name : "";
    return text;
}

std::string gnome_binding_path(std::string_view slot) { return std::string(kBindingFolder) + std::string(slot) + "/"; }

bool gnome_keybindings_available() { return schema_installed(kListSchema) && schema_installed(kBindingSchema); }

Result<void> write_gnome_binding(const GnomeBinding& binding, const Hotkey& hotkey) {
    if (!gnome_keybindings_available())
        return fail(AppError(AppError::Kind::ShortcutUnavailable, std::string(kNoSchema)));
    const std::string path = gnome_binding_path(binding.slot);
    g_autoptr(GSettings) entry = g_settings_new_with_path(kBindingSchema, path.c_str());
    g_settings_set_string(entry, "name", binding.name.c_str());
    g_settings_set_string(entry, "command", binding.command.c_str());
    g_settings_set_string(entry, "binding", gnome_accelerator(hotkey).c_str());

    g_autoptr(GSettings) list = g_settings_new(kListSchema);
    std::vector<std::string> paths = listed(list);
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
        set_listed(list, paths);
    }
    g_settings_sync();
    return {};
}

void remove_gnome_binding(std::string_view slot) {
    if (!gnome_keybindings_available()) return;
    const std::string path = gnome_binding_path(slot);
    g_autoptr(GSettings) list = g_settings_new(kListSchema);
    std::vector<std::string> paths = listed(list);
    if (std::erase(paths, path) > 0) set_listed(list, paths);
    g_autoptr(GSettings) entry = g_settings_new_with_path(kBindingSchema, path.c_str());
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
    g_settings_sync();
}

Result<void> GnomeKeybindingRegistrar::register_hotkey(const Hotkey& hotkey) {
    return bound_.with_locked([&](std::optional<Hotkey>& bound) -> Result<void> {
        TRY(write_gnome_binding(binding_, hotkey));
        bound = hotkey;
        return {};
    });
}

Result<void> GnomeKeybindingRegistrar::unregister_hotkey(const Hotkey& hotkey) {
    bound_.with_locked([&](std::optional<Hotkey>& bound) {
        if (bound != hotkey) return 0;
        remove_gnome_binding(binding_.slot);
        bound.reset();
        return 0;
    });
    return {};
}

}  // namespace tolvarin::shortcut
