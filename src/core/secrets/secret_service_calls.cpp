/*
 * Makes blocking D-Bus calls on the caller's connection and turns each reply into plain strings.
 * Every call names the reply type it expects, so a reply of another shape ends like a timeout, a
 * cancellation or an error reply: the result is empty and the cause is dropped, which leaves
 * callers to look at their cancellable. Nothing is kept between calls.
 */
#include "core/secrets/secret_service_calls.h"

namespace tolvarin::secrets {
namespace {

std::vector<std::string> paths_of(GVariant* objects) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, objects);
    // "&o" lends a pointer into `objects`, and emplace_back makes the copy that outlives it.
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path)) out.emplace_back(path);
    return out;
}

}  // namespace

// The bus does not reuse a unique name such as ":1.42" while it runs, so comparing two answers
// shows whether another daemon took over.
std::optional<std::string> service_owner(GDBusConnection* connection, GCancellable* cancellable) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        cancellable, nullptr);
    if (reply == nullptr) return std::nullopt;
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    return std::string(owner);
}

std::optional<FoundItems> search_items(GDBusConnection* connection,
                                       const std::vector<std::pair<std::string, std::string>>& attributes,
                                       GCancellable* cancellable) {
    // g_variant_new ends this builder and the call takes over the floating result, so neither is
    // freed here.
    GVariantBuilder query;
    g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) g_variant_builder_add(&query, "{ss}", name.c_str(), value.c_str());
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, kSecretServiceName, kSecretServicePath, kSecretServiceInterface, "SearchItems",
        g_variant_new("(a{ss})", &query), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        cancellable, nullptr);
    if (reply == nullptr) return std::nullopt;
    // The reply lists unlocked paths first and locked ones second, the same order as the members
    // of FoundItems.
    g_autoptr(GVariant) unlocked = g_variant_get_child_value(reply, 0);
    g_autoptr(GVariant) locked = g_variant_get_child_value(reply, 1);
    return FoundItems{paths_of(unlocked), paths_of(locked)};
}

std::optional<std::optional<std::string>> locked_default_keyring(GDBusConnection* connection,
                                                                 GCancellable* cancellable) {
    g_autoptr(GVariant) alias = g_dbus_connection_call_sync(
        connection, kSecretServiceName, kSecretServicePath, kSecretServiceInterface, "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
        nullptr);
    if (alias == nullptr) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    // "/": no default keyring yet.
    if (g_strcmp0(path, "/") == 0) return std::optional<std::string>();
    g_autoptr(GVariant) locked = g_dbus_connection_call_sync(
        connection, kSecretServiceName, path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable, nullptr);
    if (locked == nullptr) return std::nullopt;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(locked, "(v)", &value);
    // The type check comes first because g_variant_get_boolean needs a boolean; any other type
    // counts as unlocked. The empty inner optional is spelled out because std::nullopt would empty
    // the outer one and read as a failed call.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(value))
        return std::optional<std::string>();
    return std::optional<std::string>(path);
}

// With a path other than "/" the item is not deleted yet: remove() hands the path to
// complete_prompt and accepts only Completed.
std::optional<std::string> delete_item(GDBusConnection* connection, const std::string& path,
                                       GCancellable* cancellable) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, kSecretServiceName, path.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable, nullptr);
    if (reply == nullptr) return std::nullopt;
    const gchar* prompt = nullptr;
    g_variant_get(reply, "(&o)", &prompt);
    return std::string(prompt);
}

}  // namespace tolvarin::secrets
