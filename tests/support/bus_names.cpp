/*
 * Asks a message bus which process owns a name, and polls until a given process has let it go. The
 * first lookup opens the connection, which State keeps for later lookups and closes at the end. A
 * failed lookup looks the same as a name without an owner.
 */
#include "support/bus_names.h"

#include <gio/gio.h>

#include <thread>
#include <utility>

namespace tolvarin::test {

struct BusNames::State {
    GDBusConnection* connection = nullptr;
    ~State() {
        if (connection == nullptr) return;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};

BusNames::BusNames(std::string address) : address_(std::move(address)), state_(std::make_unique<State>()) {}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
BusNames::~BusNames() = default;

std::optional<pid_t> BusNames::owner(const std::string& name) const {
    if (state_->connection == nullptr) {
        if (address_.empty()) return std::nullopt;
        state_->connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // The connection stays null, so the next call tries to connect again.
        if (state_->connection == nullptr) return std::nullopt;
    }
    // The bus answers NameHasNoOwner for a name that nobody owns.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        state_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    return static_cast<pid_t>(pid);
}

// Asks at least once, even with a zero limit. Another owner, or no answer, also counts as
// released.
bool BusNames::wait_released(const std::string& name, pid_t pid, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (owner(name) == pid) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tolvarin::test
