/*
 * Serves one D-Bus object from a dedicated thread. The constructor fills State, starts the thread
 * and blocks until State::run() reports through started_with(); an error text becomes the
 * exception. After that the thread stays in its GMainLoop, where GLib calls the two static
 * functions for method calls and property reads. run() and the destructor hand functions to the
 * loop's context with g_main_context_invoke, and the destructor then joins the thread.
 */
#include "support/bus_object_thread.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tolvarin::test {

namespace {

constexpr int kCallTimeoutMs = 5000;

}  // namespace

// The fields down to on_property are set before the thread starts, so they are read without the
// lock. The mutex guards started and failure; connection is written before started is set, so it
// is visible to whoever has waited for that.
struct BusObjectThread::State {
    std::string address;
    std::string name;
    std::string path;
    const char* introspection = nullptr;
    Call on_call;
    Property on_property;

    // The loop is built on this context, so context must stay declared before it.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::string failure;

    // Both the destructor and the failing constructor join the thread before State goes, so
    // nothing is using the loop here.
    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    static void call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<State*>(data)->on_call(connection, sender, method, parameters, invocation);
    }

    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        return self->on_property ? self->on_property(name) : nullptr;
    }

    void started_with(std::string error) {
        {
            std::lock_guard lock(mutex);
            started = true;
            failure = std::move(error);
        }
        changed.notify_all();
    }

    void run() {
        // GDBus delivers an object's calls to the context that was the thread default when it was
        // registered. Without this push they would go to the global default context, which this
        // thread does not run.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Each step runs when the one before it succeeded, so error holds the first failure. The
        // XML must describe at least one interface, since interfaces[0] is used below.
        GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(introspection, &error) : nullptr;
        guint object = 0;
        if (node) {
            static const GDBusInterfaceVTable vtable{call, property, nullptr, {}};
            object = g_dbus_connection_register_object(connection, path.c_str(), node->interfaces[0], &vtable, this,
                                                       nullptr, &error);
        }
        // The name is asked for after the object is registered, so a client that sees the name
        // owned also finds the object. Calls that come in before the loop runs wait in the
        // context.
        if (object) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
                // Answer 1 means this connection now owns the name. With another owner the bus
                // answers 3 at once, because of the flag above, and that becomes an error here.
                if (answer != 1) g_set_error(&error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s is taken", name.c_str());
            }
        }
        // Copied before the error is freed. An empty text is what both this function and the
        // constructor take as success.
        std::string failure_text = error ? error->message : "";
        g_clear_error(&error);
        started_with(failure_text);
        // After a failure the loop is not entered: the constructor is about to join this thread
        // and would wait forever.
        if (failure_text.empty()) g_main_loop_run(loop);
        if (object) g_dbus_connection_unregister_object(connection, object);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
    }
};

BusObjectThread::BusObjectThread(const std::string& address, const std::string& name, const std::string& path,
                                 const char* introspection, Call on_call, Property on_property)
    : state_(std::make_unique<State>()) {
    state_->address = address;
    state_->name = name;
    state_->path = path;
    state_->introspection = introspection;
    state_->on_call = std::move(on_call);
    state_->on_property = std::move(on_property);
    // The lambda takes the State's own address, which stays the same when the unique_ptr is moved
    // or the constructor unwinds.
    state_->thread = std::thread([s = state_.get()] { s->run(); });
    std::unique_lock lock(state_->mutex);
    // The predicate covers a thread that reported before this wait began.
    state_->changed.wait(lock, [&] { return state_->started; });
    if (!state_->failure.empty()) {
        // A constructor that throws gets no destructor call, and destroying a joinable std::thread
        // ends the process, so the join happens here.
        std::string failure = name + ": " + state_->failure;
        lock.unlock();
        state_->thread.join();
        throw std::runtime_error(failure);
    }
}

BusObjectThread::~BusObjectThread() {
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
}

// Borrowed: the thread drops its reference when it ends, so the pointer must not be used after
// this object has gone.
GDBusConnection* BusObjectThread::connection() const { return state_->connection; }

void BusObjectThread::run(const std::function<void(GDBusConnection* connection)>& work) const {
    struct Job {
        const std::function<void(GDBusConnection*)>& work;
        GDBusConnection* connection;
        std::promise<void> done;
    } job{work, state_->connection, {}};
    // The job lives on this stack frame and the context gets a pointer to it, so the wait below
    // must not be given a time limit. Called on the loop's own thread, g_main_context_invoke runs
    // the job directly, and the wait returns at once. The work must not throw, as it is called
    // through GLib's C code.
    std::future<void> done = job.done.get_future();
    g_main_context_invoke(
        state_->context,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            j->work(j->connection);
            j->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    done.wait();
}

}  // namespace tolvarin::test
