/*
 * Reads and deletes single answers in the portals' permission store over D-Bus. Each operation
 * opens its own connection, makes one blocking call and folds every failure into its plain result,
 * so callers cannot tell a missing store from a missing entry.
 */
#include "shell/portal/permission_store.h"

#include "shell/portal/session_bus.h"

namespace tolvarin::portal {
namespace {

constexpr const char* kStoreName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kStorePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* kStoreInterface = "org.freedesktop.impl.portal.PermissionStore";
// The store is a small local service; it either answers at once or not at
// all.
constexpr int kCallTimeoutMs = 5'000;

// A null result is the only sign of failure, as the error is freed on return. The call takes over
// the floating parameters, and the caller owns the reply.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply) {
    g_autoptr(GError) error = nullptr;
    return g_dbus_connection_call_sync(bus, kStoreName, kStorePath, kStoreInterface, method, parameters, reply,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
}

}  // namespace

PermissionEntry screenshot_permission() { return PermissionEntry{"screenshot", "screenshot", ""}; }

StoredAnswer read_permission(const std::string& bus_address, const PermissionEntry& entry) {
    const BusConnection bus = connect_session_bus(bus_address);
    if (!bus) return StoredAnswer::Nothing;
    g_autoptr(GVariant) reply = call(bus.get(), "Lookup", g_variant_new("(ss)", entry.table.c_str(), entry.id.c_str()),
                                     G_VARIANT_TYPE("(a{sas}v)"));
    if (!reply) return StoredAnswer::Nothing;
    g_autoptr(GVariant) apps = g_variant_get_child_value(reply, 0);
    g_autofree const gchar** words = nullptr;
    // "^a&s" allocates only the array; the strings still belong to apps, which therefore has to
    // outlive words. An entry with no words has null in first place.
    if (!g_variant_lookup(apps, entry.app_id.c_str(), "^a&s", &words) || !words || !words[0])
        return StoredAnswer::Nothing;
    const std::string first = words[0];
    if (first == "yes") return StoredAnswer::Yes;
    if (first == "no") return StoredAnswer::No;
    // A word other than "yes" or "no" counts as no answer.
    return StoredAnswer::Nothing;
}

bool forget_permission(const std::string& bus_address, const PermissionEntry& entry) {
    const BusConnection bus = connect_session_bus(bus_address);
    if (!bus) return false;
    g_autoptr(GVariant) reply = call(
        bus.get(), "DeletePermission",
        g_variant_new("(sss)", entry.table.c_str(), entry.id.c_str(), entry.app_id.c_str()), G_VARIANT_TYPE("()"));
    // A successful reply is an empty tuple, which is still a non-null value.
    return reply != nullptr;
}

}  // namespace tolvarin::portal
