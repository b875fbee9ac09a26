#include "support/status_notifier_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tolvarin::test {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Entries depth first with their dbusmenu ids.
void collect_layout(GVariant* node, int depth, std::vector<std::string>& out, std::vector<gint32>& ids) {
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    VariantPtr props_owner(props), children_owner(children);
    if (depth > 0) {
        const gchar* type = nullptr;
        const gchar* label = nullptr;
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "label", "&s", &label);
        std::string text(static_cast<std::size_t>(2 * (depth - 1)), ' ');
        text += (type && std::string_view(type) == "separator") ? "--" : (label ? label : "");
        out.push_back(std::move(text));
        ids.push_back(id);
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
        VariantPtr boxed_owner(boxed);
        VariantPtr child(g_variant_get_variant(boxed));
        collect_layout(child.get(), depth + 1, out, ids);
    }
}

}  // namespace

struct StatusNotifierWatcher::State {
    std::string address;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::string failure;
    std::vector<Registration> registrations;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<State*>(data);
        const gchar* argument = nullptr;
        g_variant_get(parameters, "(&s)", &argument);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            {
                std::lock_guard lock(self->mutex);
                self->registrations.push_back(Registration{sender ? sender : "", argument ? argument : ""});
            }
            self->changed.notify_all();
            g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", argument), nullptr);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::string_view property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex);
        for (const auto& r : self->registrations) g_variant_builder_add(&items, "s", r.argument.c_str());
        return g_variant_builder_end(&items);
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
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
        guint object = 0;
        if (node) {
            static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
            object = g_dbus_connection_register_object(connection, kWatcherPath, node->interfaces[0], &vtable, this,
                                                       nullptr, &error);
        }
        if (object) {
            VariantPtr reply(g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", kWatcherName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
            guint32 answer = 0;
            if (reply) g_variant_get(reply.get(), "(u)", &answer);
            if (reply && answer != 1) g_set_error(&error, G_IO_ERROR, G_IO_ERROR_EXISTS, "the watcher name is taken");
        }
        std::string failure_text = error ? error->message : "";
        g_clear_error(&error);
        started_with(failure_text);
        if (failure_text.empty()) g_main_loop_run(loop);
        if (object) g_dbus_connection_unregister_object(connection, object);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
    }

    VariantPtr call(const std::string& service, const std::string& path, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type) const {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection, service.c_str(), path.c_str(), interface, method, parameters,
                                        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                        &error);
        g_clear_error(&error);
        return VariantPtr(reply);
    }
};

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& bus_address) : state_(std::make_unique<State>()) {
    state_->address = bus_address;
    state_->thread = std::thread([s = state_.get()] { s->run(); });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->started; });
    if (!state_->failure.empty()) {
        std::string failure = state_->failure;
        lock.unlock();
        state_->thread.join();
        throw std::runtime_error("status notifier watcher: " + failure);
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
}

std::vector<StatusNotifierWatcher::Registration> StatusNotifierWatcher::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

std::optional<std::string> StatusNotifierWatcher::item_property(const std::string& service, const std::string& path,
                                                                const std::string& name) const {
    auto reply = state_->call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    VariantPtr owner(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return std::nullopt;
    return std::string(g_variant_get_string(value, nullptr));
}

std::optional<std::pair<std::vector<std::string>, std::vector<int>>> StatusNotifierWatcher::layout_with_ids(
    const std::string& service, const std::string& path) const {
    const gchar* no_properties[] = {nullptr};
    auto reply = state_->call(service, path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
    if (!reply) return std::nullopt;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply.get(), "(u@(ia{sv}av))", &revision, &layout);
    VariantPtr owner(layout);
    std::vector<std::string> labels;
    std::vector<gint32> ids;
    collect_layout(layout, 0, labels, ids);
    return std::pair(std::move(labels), std::vector<int>(ids.begin(), ids.end()));
}

std::optional<std::vector<std::string>> StatusNotifierWatcher::menu_layout(const std::string& service,
                                                                           const std::string& path) const {
    auto layout = layout_with_ids(service, path);
    if (!layout) return std::nullopt;
    return layout->first;
}

bool StatusNotifierWatcher::click(const std::string& service, const std::string& path,
                                  const std::string& label) const {
    auto layout = layout_with_ids(service, path);
    if (!layout) return false;
    for (std::size_t i = 0; i < layout->first.size(); ++i) {
        const std::string& entry = layout->first[i];
        if (entry.substr(entry.find_first_not_of(' ')) != label) continue;
        auto reply = state_->call(service, path, "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", layout->second[i], "clicked", g_variant_new_int32(0), 0u),
                                  "()");
        return reply != nullptr;
    }
    return false;
}

}  // namespace tolvarin::test
