#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tolvarin::portal {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using BusConnection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The session bus at `address`, or this process's own when it is empty;
// nothing when it cannot be reached.
BusConnection connect_session_bus(const std::string& address);

}  // namespace tolvarin::portal
