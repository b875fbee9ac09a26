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
constexpr const char* kEntryKeys[] = {"name", "command", "binding"};
constexpr std::string_view kNoSchema = "GNOME's keyboard settings are not installed";
constexpr std::string_view kNotWritable = "GNOME's keyboard settings cannot be changed now";

// GSettings ends the process on a schema it does not know: look first.
bool schema_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

// Through `backend`, or the process's own when it is null.
GSettings* open_settings(const char* schema, GSettingsBackend* backend, const char* path = nullptr) {
    if (backend)
        return path ? g_settings_new_with_backend_and_path(schema, backend, path)
                    : g_settings_new_with_backend(schema, backend);
    return path ? g_settings_new_with_path(schema, path) : g_settings_new(schema);
}

std::vector<std::string> listed(GSettings* list) {
    g_auto(GStrv) paths = g_settings_get_strv(list, kListKey);
    std::vector<std::string> out;
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    return out;
}

// A write only where the value differs: a start that finds everything as
// it should be writes nothing.
void set_if_other(GSettings* entry, const char* key, const std::string& value) {
    g_autofree gchar* now = g_settings_get_string(entry, key);
    if (value != now) g_settings_set_string(entry, key, value.c_str());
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

Result<void> write_gnome_binding(const GnomeBinding& binding, const Hotkey& hotkey, GSettingsBackend* backend) {
    if (!gnome_keybindings_available())
        return fail(AppError(AppError::Kind::ShortcutUnavailable, std::string(kNoSchema)));
    const std::string path = gnome_binding_path(binding.slot);
    // The entry before the list, so that GNOME never finds a listed
    // shortcut without its keys; its keys as one change.
    g_autoptr(GSettings) entry = open_settings(kBindingSchema, backend, path.c_str());
    g_settings_delay(entry);
    set_if_other(entry, "name", binding.name);
    set_if_other(entry, "command", binding.command);
    set_if_other(entry, "binding", gnome_accelerator(hotkey));
    g_settings_apply(entry);

    g_autoptr(GSettings) list = open_settings(kListSchema, backend);
    std::vector<std::string> paths = listed(list);
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
        set_listed(list, paths);
    }
    return {};
}

void remove_gnome_binding(std::string_view slot, GSettingsBackend* backend) {
    if (!gnome_keybindings_available()) return;
    const std::string path = gnome_binding_path(slot);
    // The list first: a slot no longer listed binds nothing, whatever its
    // keys still hold, and the first change is the one that a service slow
    // to answer has taken when the process ends.
    g_autoptr(GSettings) list = open_settings(kListSchema, backend);
    std::vector<std::string> paths = listed(list);
    if (std::erase(paths, path) > 0) set_listed(list, paths);
    // Only the keys that hold a value of their own: resetting one that holds
    // none would still be a write.
    g_autoptr(GSettings) entry = open_settings(kBindingSchema, backend, path.c_str());
    g_settings_delay(entry);
    for (const char* key : kEntryKeys) {
        g_autoptr(GVariant) own = g_settings_get_user_value(entry, key);
        if (own) g_settings_reset(entry, key);
    }
    g_settings_apply(entry);
}

Result<void> GnomeKeybindingRegistrar::register_hotkey(const Hotkey& hotkey) {
    if (!gnome_keybindings_available())
        return fail(AppError(AppError::Kind::ShortcutUnavailable, std::string(kNoSchema)));
    return bound_.with_locked([&](std::optional<Hotkey>& bound) -> Result<void> {
        if (!settings_->post([binding = binding_, hotkey](GSettingsBackend* backend) {
                (void)write_gnome_binding(binding, hotkey, backend);
            }))
            return fail(AppError(AppError::Kind::ShortcutUnavailable, std::string(kNotWritable)));
        bound = hotkey;
        return {};
    });
}

Result<void> GnomeKeybindingRegistrar::unregister_hotkey(const Hotkey& hotkey) {
    bound_.with_locked([&](std::optional<Hotkey>& bound) {
        if (bound != hotkey) return 0;
        // Refused only at the end, whose next start removes what is left.
        (void)settings_->post(
            [slot = binding_.slot](GSettingsBackend* backend) { remove_gnome_binding(slot, backend); });
        bound.reset();
        return 0;
    });
    return {};
}

}  // namespace tolvarin::shortcut
