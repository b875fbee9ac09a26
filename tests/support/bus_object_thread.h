#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvarin::test {

// One D-Bus object of a test, served on the test's own bus by a thread with
// a main loop of its own: it connects, registers the object at `path` with
// the first interface of `introspection`, and takes the bus name. Method
// calls and property reads run on that thread. Throws std::runtime_error
// when the bus cannot be reached or the name is taken.
class BusObjectThread {
public:
    using Call = std::function<void(GDBusConnection* connection, const gchar* sender, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation)>;
    // A property's value, a new reference; nullptr for none.
    using Property = std::function<GVariant*(const gchar* name)>;

    BusObjectThread(const std::string& address, const std::string& name, const std::string& path,
                    const char* introspection, Call on_call, Property on_property = {});
    ~BusObjectThread();
    BusObjectThread(const BusObjectThread&) = delete;
    BusObjectThread& operator=(const BusObjectThread&) = delete;

    // The thread's connection, for calls the test makes on the bus itself.
    GDBusConnection* connection() const;

    // Runs `work` on the thread and waits for it: objects registered there
    // have their calls served by the thread.
    void run(const std::function<void(GDBusConnection* connection)>& work) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
