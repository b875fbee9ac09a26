#include "core/secrets/secret_service_probe.h"

#include <gio/gio.h>

#include <algorithm>
#include <climits>

namespace tolvarin::secrets {
namespace {

std::string reason_of(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// Whether the failure is an answer, which says there is no keyring to use:
// the bus said nothing owns the name and nothing can be started for it (or
// what it started ended without taking it), or the service refused the
// probe, which makes it as unusable as none. The bus's words for a call
// that nobody answered in time are not one, nor is a failure on our side of
// the bus: they leave a keyring that is there and silent.
bool no_keyring(const GError* error) {
    if (error == nullptr || !g_dbus_error_is_remote_error(error)) return false;
    if (error->domain != G_DBUS_ERROR) return true;
    switch (error->code) {
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_LIMITS_EXCEEDED:
            return false;
        default: return true;
    }
}

}  // namespace

ProbeOutcome probe_secret_service(std::chrono::milliseconds timeout) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return {KeyringProbe::Absent, reason_of(error)};
    // A private connection, closed when the probe ends: the shared one would
    // end the process when the bus goes away, which a probe must not arm.
    g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) return {KeyringProbe::Absent, reason_of(error)};
    // Any answer of the service proves it is there; the timeout also bounds
    // the bus starting it on demand.
    const auto timeout_ms = static_cast<gint>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
        nullptr, &error);
    if (reply != nullptr) return {KeyringProbe::Answers, {}};
    if (no_keyring(error)) return {KeyringProbe::Absent, reason_of(error)};
    return {KeyringProbe::Silent, reason_of(error)};
}

}  // namespace tolvarin::secrets
