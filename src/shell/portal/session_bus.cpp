/*
 * Makes blocking calls that return either GIO's shared session connection or a new client
 * connection to a given address; on failure the error is freed here and the pointer comes back
 * null.
 */
#include "shell/portal/session_bus.h"

namespace tolvarin::portal {

BusConnection connect_session_bus(const std::string& address) {
    g_autoptr(GError) error = nullptr;
    if (address.empty()) return BusConnection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    return BusConnection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
}

}  // namespace tolvarin::portal
