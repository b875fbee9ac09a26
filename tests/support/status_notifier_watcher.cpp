/*
 * Plays the panel's watcher on a test bus and acts as a client towards the items that register.
 * Incoming calls reach State::on_call and State::on_property; a registration is recorded,
 * answered, and followed by an asynchronous GetAll whose result lands in on_read. The public
 * methods either work on what was recorded or send a blocking request through State::call over the
 * same connection. One mutex guards the recorded lists between the bus callbacks and the test's
 * thread, and it must not be held when emit_listing runs. Menu entries are looked up by label in a
 * freshly read layout and then addressed by id.
 */
#include "support/status_notifier_watcher.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>

#include "support/bus_object_thread.h"

namespace tolvarin::test {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Bounds the asynchronous GetAll as well as the blocking calls, so an item that stays silent ends
// as a failed call after five seconds.
constexpr int kWatcherCallTimeoutMs = 5000;

constexpr const char* kWatcherIntrospection = R"(<node>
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
    // Depth 0 is the menu's root: it gives no entry, but its children are still walked.
    if (depth > 0) {
        const gchar* type = nullptr;
        const gchar* label = nullptr;
        // A lookup leaves its pointer null when the key is absent or holds another type. The &
        // form borrows the text from props, so it is valid only while props_owner lives.
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "label", "&s", &label);
        // Depth 1 gets no blanks, depth 3 gets 2 * (3 - 1) = 4.
        std::string text(static_cast<std::size_t>(2 * (depth - 1)), ' ');
        text += (type && std::string_view(type) == "separator") ? "--" : (label ? label : "");
        // Text and id are added together, so one index finds both in the two vectors.
        out.push_back(std::move(text));
        ids.push_back(id);
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    // The array's type is av, so each child comes wrapped in a variant and has to be unboxed
    // before its fields can be read. Box and content are separate references, each with its own
    // owner.
    while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
        VariantPtr boxed_owner(boxed);
        VariantPtr child(g_variant_get_variant(boxed));
        collect_layout(child.get(), depth + 1, out, ids);
    }
}

// The variant a "(v)" reply holds, in GVariant's text form.
std::string printed_value(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    VariantPtr owner(value);
    // FALSE leaves type prefixes out: a uint32 of 7 prints as 7, while a string keeps its quotes,
    // as 'abc'.
    gchar* text = g_variant_print(value, FALSE);
    std::string out(text);
    g_free(text);
    return out;
}

}  // namespace

struct StatusNotifierWatcher::State {
    using Read = std::optional<std::vector<std::pair<std::string, Property>>>;

    // Guards registrations, reads and listed. It is not recursive, so code that holds it must not
    // call on_property or emit_listing.
    mutable std::mutex mutex;
    // Only appended to, in step with reads, so an index still names the same registration after an
    // item is dropped.
    std::vector<Registration> registrations;
    // The GetAll answer of each registration, by its index.
    std::vector<Read> reads;
    // The arguments of the items registered and not dropped.
    std::vector<std::string> listed;
    // Declared last and so destroyed first, while the mutex and the lists that its callbacks use
    // still exist.
    std::unique_ptr<BusObjectThread> bus;

    struct PendingRead {
        State* state;
        std::size_t index;
    };

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the object that on_call allocated, so the early return for a failed call
        // frees it too and leaves the slot in reads empty.
        std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        VariantPtr owner(reply);
        std::vector<std::pair<std::string, Property>> read;
        GVariantIter* values = nullptr;
        g_variant_get(reply, "(a{sv})", &values);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        // The name is borrowed from the reply, while each value is a new reference that has to be
        // released on every turn.
        while (g_variant_iter_next(values, "{&sv}", &name, &value)) {
            VariantPtr value_owner(value);
            gchar* text = g_variant_print(value, FALSE);
            read.emplace_back(name, Property{g_variant_get_type_string(value), text});
            g_free(text);
        }
        g_variant_iter_free(values);
        std::lock_guard lock(pending->state->mutex);
        // on_call made this slot before it sent the request, so the index is in range.
        pending->state->reads[pending->index] = std::move(read);
    }

    // Announces the whole current list as the changed value. on_property locks the mutex to build
    // it, so the caller must have released it. The null in the signal's arguments stands for an
    // empty list of invalidated properties.
    void emit_listing(GDBusConnection* connection) {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "RegisteredStatusNotifierItems", on_property("RegisteredStatusNotifierItems"));
        g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kWatcherName, &changed, nullptr), nullptr);
    }

    void on_call(GDBusConnection* connection, const gchar* sender, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation) {
        const gchar* argument = nullptr;
        g_variant_get(parameters, "(&s)", &argument);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const std::string given = argument ? argument : "";
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                index = registrations.size();
                registrations.push_back(Registration{sender ? sender : "", given});
                reads.emplace_back();
                // A second registration with the same argument is recorded again but listed once.
                if (std::ranges::find(listed, given) == listed.end()) listed.push_back(given);
            }
            // A panel's proxy reads every property at once as it takes the
            // item up, from the item's bus name or from the caller's.
            const bool by_path = given.starts_with('/');
            // With the sender :1.7, the argument /a/item is asked at :1.7 on /a/item, while the
            // argument org.a.Item is asked at org.a.Item on /StatusNotifierItem. The call does not
            // wait for its answer, because the item may itself be blocked until its registration
            // returns.
            g_dbus_connection_call(connection, by_path ? sender : given.c_str(),
                                   by_path ? given.c_str() : "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                   "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"),
                                   G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kWatcherCallTimeoutMs, nullptr,
                                   on_read, new PendingRead{this, index});
            g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", argument), nullptr);
            emit_listing(connection);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GVariant* on_property(const gchar* name) {
        std::string_view property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder items;
        // The full type is named at the start, so the builder still ends as a valid empty array
        // when nothing is listed.
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(mutex);
        for (const auto& item : listed) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }

    // Blocks the calling thread until the reply or the timeout. A refusal, a timeout and a reply
    // of another type than reply_type all come back as null, so a caller that has checked for null
    // can unpack the reply with the matching format.
    VariantPtr call(const std::string& service, const std::string& path, const char* interface, const char* method,
                    GVariant* parameters, const char* reply_type) const {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus->connection(), service.c_str(), path.c_str(), interface, method,
                                        parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                        kWatcherCallTimeoutMs, nullptr, &error);
        g_clear_error(&error);
        return VariantPtr(reply);
    }
};

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& bus_address) : state_(std::make_unique<State>()) {
    // The callbacks may run before the assignment to bus is done, so they work with the connection
    // passed to them and not with state_->bus.
    State* s = state_.get();
    state_->bus = std::make_unique<BusObjectThread>(
        bus_address, kWatcherName, kWatcherPath, kWatcherIntrospection,
        [s](GDBusConnection* connection, const gchar* sender, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation) { s->on_call(connection, sender, method, parameters, invocation); },
        [s](const gchar* name) { return s->on_property(name); });
}

// Defined here because State is incomplete in the header and unique_ptr needs the full type to
// delete it.
StatusNotifierWatcher::~StatusNotifierWatcher() = default;

std::vector<StatusNotifierWatcher::Registration> StatusNotifierWatcher::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

std::optional<std::vector<std::pair<std::string, StatusNotifierWatcher::Property>>>
StatusNotifierWatcher::read_at_registration(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    // An index that is not registered yet also gives none, so a test can poll for an item before
    // it has arrived.
    if (index >= state_->reads.size()) return std::nullopt;
    return state_->reads[index];
}

// Only the listing loses the argument; registrations and reads keep their entries and indexes. An
// argument that is not listed is still announced.
void StatusNotifierWatcher::drop(const std::string& argument, Drop how, const std::string& named) {
    {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->listed, argument);
    }
    GDBusConnection* connection = state_->bus->connection();
    // Dropping /a/item with named set to :1.7/a/item signals :1.7/a/item; with named empty it
    // signals /a/item.
    if (how == Drop::Signal)
        g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemUnregistered",
                                      g_variant_new("(s)", (named.empty() ? argument : named).c_str()), nullptr);
    else
        state_->emit_listing(connection);
}

std::optional<std::string> StatusNotifierWatcher::item_property(const std::string& service, const std::string& path,
                                                                const std::string& name) const {
    auto reply = state_->call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    VariantPtr owner(value);
    // g_variant_get_string takes only string-like values, so a property of another type is
    // reported as none, just like a failed call.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return std::nullopt;
    return std::string(g_variant_get_string(value, nullptr));
}

std::optional<std::string> StatusNotifierWatcher::item_property_text(const std::string& service,
                                                                     const std::string& path,
                                                                     const std::string& name) const {
    auto reply = state_->call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (!reply) return std::nullopt;
    return printed_value(reply.get());
}

// Asks the bus itself. A failed call leaves owned at FALSE and so reads the same as a name without
// an owner.
bool StatusNotifierWatcher::on_bus(const std::string& name) const {
    auto reply = state_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              g_variant_new("(s)", name.c_str()), "(b)");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

bool StatusNotifierWatcher::activate(const std::string& service, const std::string& path) const {
    return state_->call(service, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0), "()") !=
           nullptr;
}

std::optional<std::pair<std::vector<std::string>, std::vector<int>>> StatusNotifierWatcher::layout_with_ids(
    const std::string& service, const std::string& path) const {
    // An empty list of names asks for all properties; 0 is the root's id and -1 asks for every
    // level below it.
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

// Reads the layout again on each call, since the entry's id is known only from there. Among equal
// labels the first one, depth first, is used.
std::optional<std::string> StatusNotifierWatcher::menu_property_text(const std::string& service,
                                                                     const std::string& path, const std::string& label,
                                                                     const std::string& name) const {
    auto layout = layout_with_ids(service, path);
    if (!layout) return std::nullopt;
    for (std::size_t i = 0; i < layout->first.size(); ++i) {
        const std::string& entry = layout->first[i];
        if (entry.substr(entry.find_first_not_of(' ')) != label) continue;
        auto reply = state_->call(service, path, "com.canonical.dbusmenu", "GetProperty",
                                  g_variant_new("(is)", layout->second[i], name.c_str()), "(v)");
        if (!reply) return std::nullopt;
        return printed_value(reply.get());
    }
    return std::nullopt;
}

bool StatusNotifierWatcher::click(const std::string& service, const std::string& path,
                                  const std::string& label) const {
    auto layout = layout_with_ids(service, path);
    if (!layout) return false;
    for (std::size_t i = 0; i < layout->first.size(); ++i) {
        const std::string& entry = layout->first[i];
        if (entry.substr(entry.find_first_not_of(' ')) != label) continue;
        // The event carries an integer 0 as its data and 0 as its time. A reply shows that the
        // item acknowledged the event, not that the action behind it has finished.
        auto reply = state_->call(service, path, "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", layout->second[i], "clicked", g_variant_new_int32(0), 0u),
                                  "()");
        return reply != nullptr;
    }
    return false;
}

// Finds the object path by the same rule as on_call, but addresses the sender even when the
// argument was a bus name. An item whose Menu cannot be read gives false without a click.
bool StatusNotifierWatcher::click(const Registration& item, const std::string& label) const {
    const std::string path = item.argument.starts_with('/') ? item.argument : "/StatusNotifierItem";
    const auto menu = item_property(item.sender, path, "Menu");
    return menu && click(item.sender, *menu, label);
}

}  // namespace tolvarin::test
