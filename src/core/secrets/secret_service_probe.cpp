#include "core/secrets/secret_service_probe.h"

#include <gio/gio.h>

#include <algorithm>
#include <climits>

namespace tolvarin::secrets {
namespace {

std::unexpected<std::string> failure(const GError* error) {
    return std::unexpected<std::string>(error != nullptr ? error->message : "unknown error");
}

}  // namespace

std::expected<void, std::string> probe_secret_service(std::chrono::milliseconds timeout) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return failure(error);
    // A private connection, closed when the probe ends: the shared one would
    // end the process when the bus goes away, which a probe must not arm.
    g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) return failure(error);
    // Any answer of the service proves it is there; the timeout also bounds
    // the bus starting it on demand.
    const auto timeout_ms = static_cast<gint>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
        nullptr, &error);
    if (reply == nullptr) return failure(error);
    return {};
}

}  // namespace tolvarin::secrets
