/*
 * Answers Secret Service calls over D-Bus from keyring state held in memory, so that a test can
 * script locking, prompts, failures and hangs. Calls come in on the bus thread, where static
 * handlers get the State back from their user data and work under its one mutex. Test-side setters
 * take the same mutex and change flags that later calls read. Work that needs the connection, such
 * as adding items, answering prompts or failing held searches, is passed to the bus thread with
 * bus->run. An operation that needs the user returns the path of a new prompt object, and its
 * effect happens in finish_prompt, which also emits Completed.
 */
#include "support/stand_in_secret_service.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bus_object_thread.h"
#include "support/keyring_session.h"

namespace tolvarin::test {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
// Item paths are built below this one, and it stands for the keyring in Collections, ReadAlias and
// the result of an unlock prompt.
constexpr const char* kKeyringPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kIsLocked = "org.freedesktop.Secret.Error.IsLocked";
// What gnome-keyring says of an item's schema while the keyring it loaded
// locked from disk stays locked.
constexpr const char* kGenericSchema = "org.freedesktop.Secret.Generic";

// GDBus checks calls and replies against these signatures, so a format string in service_call must
// change together with its method here. SearchItems, for example, declares two "ao" results and is
// answered with "(@ao@ao)".
constexpr const char* kServiceXml =
    "<node><interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg name='algorithm' type='s' direction='in'/>"
    "<arg name='input' type='v' direction='in'/><arg name='output' type='v' direction='out'/>"
    "<arg name='result' type='o' direction='out'/></method>"
    "<method name='CreateCollection'><arg name='properties' type='a{sv}' direction='in'/>"
    "<arg name='alias' type='s' direction='in'/><arg name='collection' type='o' direction='out'/>"
    "<arg name='prompt' type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg name='attributes' type='a{ss}' direction='in'/>"
    "<arg name='unlocked' type='ao' direction='out'/><arg name='locked' type='ao' direction='out'/></method>"
    "<method name='Unlock'><arg name='objects' type='ao' direction='in'/>"
    "<arg name='unlocked' type='ao' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
    "<method name='GetSecrets'><arg name='items' type='ao' direction='in'/>"
    "<arg name='session' type='o' direction='in'/><arg name='secrets' type='a{o(oayays)}' direction='out'/></method>"
    "<method name='ReadAlias'><arg name='name' type='s' direction='in'/>"
    "<arg name='collection' type='o' direction='out'/></method>"
    "<property name='Collections' type='ao' access='read'/>"
    "</interface></node>";

// Prompt and Dismiss return nothing; the outcome travels in Completed, whose two arguments match
// the "(bv)" that complete() builds.
constexpr const char* kPromptXml =
    "<node><interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg name='window_id' type='s' direction='in'/></method>"
    "<method name='Dismiss'/>"
    "<signal name='Completed'><arg name='dismissed' type='b'/><arg name='result' type='v'/></signal>"
    "</interface></node>";

// CreateItem is the one method declared, which is why collection_call never looks at the method
// name.
constexpr const char* kCollectionXml =
    "<node><interface name='org.freedesktop.Secret.Collection'>"
    "<method name='CreateItem'><arg name='properties' type='a{sv}' direction='in'/>"
    "<arg name='secret' type='(oayays)' direction='in'/><arg name='replace' type='b' direction='in'/>"
    "<arg name='item' type='o' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
    "<property name='Items' type='ao' access='read'/><property name='Label' type='s' access='read'/>"
    "<property name='Locked' type='b' access='read'/><property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "</interface></node>";

constexpr const char* kItemXml =
    "<node><interface name='org.freedesktop.Secret.Item'>"
    "<method name='Delete'><arg name='prompt' type='o' direction='out'/></method>"
    "<method name='GetSecret'><arg name='session' type='o' direction='in'/>"
    "<arg name='secret' type='(oayays)' direction='out'/></method>"
    "<property name='Locked' type='b' access='read'/><property name='Attributes' type='a{ss}' access='read'/>"
    "<property name='Label' type='s' access='read'/><property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "</interface></node>";

GVariant* no_objects() { return g_variant_new_objv(nullptr, 0); }

// The raw pointers borrow from `paths` only until g_variant_new_objv has copied the strings, so a
// temporary vector is a fine argument. The result is a floating reference, which the "@ao" of an
// enclosing g_variant_new takes over.
GVariant* objects(const std::vector<std::string>& paths) {
    std::vector<const gchar*> raw;
    for (const std::string& p : paths) raw.push_back(p.c_str());
    return g_variant_new_objv(raw.data(), static_cast<gssize>(raw.size()));
}

// The signal has no destination, so it is broadcast, and it comes from the prompt's own path, by
// which a client tells its prompt from others. `result` may be floating: the "v" in the format
// wraps it and takes it over.
void complete(GDBusConnection* connection, const std::string& path, bool dismissed, GVariant* result) {
    g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), kPromptInterface, "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
}

// Runs in State's member initialisers, so a mistake in one of the XML strings fails the
// construction of the service rather than a later call.
GDBusNodeInfo* parse(const char* xml) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    if (node == nullptr) throw std::runtime_error("an interface of the stand-in does not parse");
    return node;
}

// Builds the "(oayays)" of a secret: session, transfer parameters, value, content type. The
// parameters stay empty because a plain session encrypts nothing. The value is copied by size, so
// zero bytes within a secret survive.
GVariant* secret_struct(const std::string& session, const std::string& secret) {
    return g_variant_new("(o@ay@ays)", session.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
                         "text/plain");
}

}  // namespace

// Everything the handlers touch. Its address is the user data of each registered object, so it
// must stay in place and outlive the bus thread.
struct StandInSecretService::State {
    // An item as it is stored, with its true schema even while schema_of reports the generic one.
    // `registration` is 0 until add_item has put the object on the bus; remove_item needs it to
    // take the object off again.
    struct Item {
        std::string schema;
        std::string name;
        std::string secret;
        guint registration = 0;
    };
    // What a prompt was made for; finish_prompt chooses the effect and the type of the result by
    // it.
    enum class Purpose { CreateKeyring, Unlock, Delete };

    // Each node describes a single interface, used as interfaces[0] when objects are registered.
    // They are owned here and released in the destructor.
    GDBusNodeInfo* prompt_node = parse(kPromptXml);
    GDBusNodeInfo* collection_node = parse(kCollectionXml);
    GDBusNodeInfo* item_node = parse(kItemXml);
    // The three counters are atomic so that the test can read them without the mutex.
    std::atomic<int> prompts{0};
    std::atomic<int> dismissals{0};
    std::atomic<int> unlock_calls{0};

    mutable std::mutex mutex;
    Prompt prompt = Prompt::LeftOpen;           // guarded by mutex
    bool keyring = false;                       // guarded by mutex
    bool keyring_locked = false;                // guarded by mutex
    // Whether the keyring knows its items' schemas: not while it stays
    // locked since it was loaded.
    bool schemas_known = true;                  // guarded by mutex
    bool fail_unlocks = false;                  // guarded by mutex
    // Counts held searches too; a search that names no key is not counted.
    std::map<std::string, int> searches;        // guarded by mutex; by the key asked for
    std::map<std::string, Item> items;          // guarded by mutex; by path
    // Entries stay after a prompt has finished; the paths are numbered and not reused, so an old
    // entry cannot be mistaken for a new prompt.
    std::map<std::string, Purpose> prompts_made;  // guarded by mutex; by path
    // Only prompts shown under Prompt::LeftOpen get in here; finish_prompt takes them out.
    std::vector<std::string> open_prompts;      // guarded by mutex
    bool confirm_deletes = false;               // guarded by mutex
    bool hold_searches = false;                 // guarded by mutex
    // Good for one GetSecrets call, which clears it.
    bool lock_at_next_read = false;             // guarded by mutex
    // Searches left unanswered; each is answered before the bus goes.
    std::vector<GDBusMethodInvocation*> held;   // guarded by mutex
    // Signalled when a search is added to `held`. It is mutable, like the mutex, because the const
    // wait_for_held_searches waits on it.
    mutable std::condition_variable held_changed;
    std::map<std::string, std::string> deleting;  // guarded by mutex; item by prompt path
    // Both counters are raised before use, so the first prompt path ends in "/prompt/1" and the
    // first item path in "/login/1".
    int next_prompt = 0;                        // guarded by mutex
    int next_item = 0;                          // guarded by mutex
    // Last: it ends first, while what its calls reach is still here.
    std::unique_ptr<BusObjectThread> bus;

    ~State() {
        // The body of a destructor runs before the members are destroyed, so being the last member
        // is not enough here: the bus must be ended by hand before the nodes are released.
        bus.reset();
        g_dbus_node_info_unref(prompt_node);
        g_dbus_node_info_unref(collection_node);
        g_dbus_node_info_unref(item_node);
    }

    // On the bus thread, under mutex.
    void fail_held() {
        // Returning an error gives up our ownership of the invocation, so the list must be emptied
        // afterwards: answering the same one twice would use a freed object.
        for (GDBusMethodInvocation* invocation : held)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "the keyring gave up");
        held.clear();
    }

    // Under mutex.
    const std::string& schema_of(const Item& item) const {
        // Static, because the method returns a reference and a local string would be gone by then.
        static const std::string generic = kGenericSchema;
        return schemas_known ? item.schema : generic;
    }

    // Under mutex.
    bool matches(const Item& item, GVariant* attributes) const {
        // Each attribute asked for must fit, and an unknown one rules the item out; an empty set
        // fits any item. While schemas are unknown, {key: "a"} finds the item named "a", but
        // adding xdg:schema "org.tolvarin.Secret" does not, because schema_of then answers the
        // generic schema.
        GVariantIter iter;
        g_variant_iter_init(&iter, attributes);
        const gchar* key = nullptr;
        const gchar* value = nullptr;
        // The "&s" formats lend pointers into `attributes`, so nothing needs freeing, even on the
        // early return.
        while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
            const std::string k = key;
            if (k == "xdg:schema" && schema_of(item) == value) continue;
            if (k == "key" && item.name == value) continue;
            return false;
        }
        return true;
    }

    // Called on the bus thread, under mutex.
    std::string add_item(GDBusConnection* connection, const Item& item) {
        // The number is never given out twice, so the path of a deleted item does not come to mean
        // another item.
        const std::string path = std::string(kKeyringPath) + "/" + std::to_string(++next_item);
        static const GDBusInterfaceVTable vtable{item_call, item_property, nullptr, {}};
        const guint registration = g_dbus_connection_register_object(
            connection, path.c_str(), item_node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The caller's item carries no registration, so a copy with the new id is stored.
        items[path] = Item{item.schema, item.name, item.secret, registration};
        return path;
    }

    // Called on the bus thread, under mutex.
    void remove_item(GDBusConnection* connection, const std::string& path) {
        // A path that is already gone is ignored. That can happen when two deletion prompts were
        // made for one item: the second to complete finds nothing to remove and still sends its
        // signal.
        const auto at = items.find(path);
        if (at == items.end()) return;
        g_dbus_connection_unregister_object(connection, at->second.registration);
        items.erase(at);
    }

    // Under mutex: when the prompt is shown, or when the test answers it.
    // An unlock prompt's result is the objects it unlocked, none when it was
    // dismissed; a prompt to create a keyring answers "/" when dismissed; a
    // confirmed deletion deletes.
    void finish_prompt(GDBusConnection* connection, const std::string& path, bool dismissed) {
        // Does nothing for a prompt that was answered as soon as it was shown, since that one was
        // never in the list.
        std::erase(open_prompts, path);
        if (prompts_made[path] == Purpose::Delete) {
            if (!dismissed) remove_item(connection, deleting[path]);
            complete(connection, path, dismissed, g_variant_new_string(""));
        } else if (prompts_made[path] == Purpose::CreateKeyring) {
            // `dismissed` is passed on as true whatever the caller said: no keyring is ever
            // created here, so completing such a prompt would promise a collection that does not
            // exist.
            complete(connection, path, true, g_variant_new_object_path("/"));
        } else if (dismissed) {
            complete(connection, path, true, no_objects());
        } else {
            // The state changes before the signal goes out, so a client that searches again on
            // Completed sees the keyring unlocked and the items' real schemas.
            keyring_locked = false;
            schemas_known = true;
            complete(connection, path, false, objects({kKeyringPath}));
        }
    }

    static void prompt_call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar*,
                            const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        // The empty reply goes out before anything else, so that the caller sees its Prompt or
        // Dismiss return before Completed arrives on the same connection.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        std::lock_guard lock(self->mutex);
        if (g_strcmp0(method, "Prompt") == 0) {
            ++self->prompts;
            // The behaviour is read when the prompt is shown, not when it was made, so set_prompt
            // also affects prompts that exist but have not been shown yet.
            switch (self->prompt) {
                case Prompt::LeftOpen: self->open_prompts.emplace_back(path); break;
                case Prompt::Dismissed: self->finish_prompt(connection, path, true); break;
                case Prompt::Completed: self->finish_prompt(connection, path, false); break;
            }
        } else {
            // GDBus passes on only declared methods, so what is not Prompt is Dismiss.
            ++self->dismissals;
            self->finish_prompt(connection, path, true);
        }
    }

    // A new prompt object on the bus thread's connection; its calls come to
    // that thread. Under mutex.
    std::string new_prompt(GDBusConnection* connection, Purpose purpose) {
        // The object is never unregistered, so a prompt stays callable at its path for as long as
        // the connection lasts.
        const std::string path = std::string(kServicePath) + "/prompt/" + std::to_string(++next_prompt);
        static const GDBusInterfaceVTable vtable{prompt_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, path.c_str(), prompt_node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        prompts_made[path] = purpose;
        return path;
    }

    // Called by GDBus without the mutex held, so it takes the lock itself. Items have no lock of
    // their own: Locked reports the keyring's.
    static GVariant* item_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                   const gchar* name, GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        const auto at = self->items.find(path);
        if (at == self->items.end()) return nullptr;
        const std::string property = name;
        if (property == "Locked") return g_variant_new_boolean(self->keyring_locked);
        if (property == "Label") return g_variant_new_string(("Tolvarin " + at->second.name).c_str());
        if (property == "Created" || property == "Modified") return g_variant_new_uint64(0);
        if (property == "Attributes") {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
            // Goes through schema_of so that the attributes shown agree with what a search
            // matches: generic until the first unlock, the real schema from then on.
            g_variant_builder_add(&builder, "{ss}", "xdg:schema", self->schema_of(at->second).c_str());
            g_variant_builder_add(&builder, "{ss}", "key", at->second.name.c_str());
            return g_variant_builder_end(&builder);
        }
        return nullptr;
    }

    static void item_call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar*,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        const auto at = self->items.find(path);
        // Also covers an item that is no longer in the map, which gets the same error. Past this
        // check `at` is valid and the keyring is open.
        if (at == self->items.end() || self->keyring_locked)
            return g_dbus_method_invocation_return_dbus_error(invocation, kIsLocked, "the keyring is locked");
        if (g_strcmp0(method, "Delete") == 0) {
            if (self->confirm_deletes) {
                // The item stays in place for now; `deleting` remembers it under the prompt's path
                // until finish_prompt removes it or leaves it after a dismissal.
                const std::string prompt_path = self->new_prompt(connection, Purpose::Delete);
                self->deleting[prompt_path] = path;
                return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", prompt_path.c_str()));
            }
            // This invalidates `at`, so the branch must return without using it. The "/" in the
            // reply is the Secret Service's way of saying that no prompt is needed.
            self->remove_item(connection, path);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
        }
        // Only GetSecret is left here. The session path is not checked, just echoed in the secret.
        const gchar* session = nullptr;
        g_variant_get(parameters, "(&o)", &session);
        return g_dbus_method_invocation_return_value(invocation,
                                                     g_variant_new("(@(oayays))", secret_struct(session, at->second.secret)));
    }

    static GVariant* collection_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* name, GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        const std::string property = name;
        if (property == "Locked") return g_variant_new_boolean(self->keyring_locked);
        if (property == "Label") return g_variant_new_string("Login");
        if (property == "Created" || property == "Modified") return g_variant_new_uint64(0);
        if (property == "Items") {
            std::vector<std::string> paths;
            // Listed whether or not the keyring is locked, in the map's string order, so
            // "/login/10" comes before "/login/2".
            for (const auto& [path, item] : self->items) paths.push_back(path);
            return objects(paths);
        }
        return nullptr;
    }

    static void collection_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        // Refuses before reading any argument, so a locked keyring neither gains an item nor has a
        // secret replaced.
        if (self->keyring_locked)
            return g_dbus_method_invocation_return_dbus_error(invocation, kIsLocked, "the keyring is locked");
        // CreateItem: the name is the "key" attribute, the secret came in
        // the clear (a plain session).
        g_autoptr(GVariant) properties = g_variant_get_child_value(parameters, 0);
        g_autoptr(GVariant) secret = g_variant_get_child_value(parameters, 1);
        g_autoptr(GVariant) attributes =
            g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
        // `name` and `schema` point into `attributes`, which g_autoptr keeps alive until the
        // method returns.
        const gchar* name = nullptr;
        if (attributes == nullptr || !g_variant_lookup(attributes, "key", "&s", &name))
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                              "no key attribute");
        // Remains as it is when the client sends no schema, because a failed lookup leaves the
        // variable untouched.
        const gchar* schema = "";
        g_variant_lookup(attributes, "xdg:schema", "&s", &schema);
        // Child 2 of "(oayays)" is the value, after the session and the parameters. `bytes` points
        // into it and has no terminating zero, so `length` must go along wherever it is used.
        g_autoptr(GVariant) value = g_variant_get_child_value(secret, 2);
        gsize length = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
        // An item with the same key and schema takes the new secret and keeps its path, so paths a
        // client already holds stay valid. The same key under another schema is a separate item.
        for (auto at = self->items.begin(); at != self->items.end(); ++at) {
            if (at->second.name == name && at->second.schema == schema) {
                at->second.secret.assign(bytes, length);
                return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", at->first.c_str(), "/"));
            }
        }
        const std::string path = self->add_item(connection, Item{schema, name, std::string(bytes, length)});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), "/"));
    }

    // Holds the mutex for the whole call, so no setter can change the state halfway through. Each
    // branch must answer the invocation or, as a held search does, store it for a later answer;
    // otherwise the client waits until its own timeout.
    void service_call(GDBusConnection* connection, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
        const std::string name = method;
        std::lock_guard lock(mutex);
        if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get_child(parameters, 0, "&s", &algorithm);
            // Only plain transfer: libsecret falls back to it.
            if (g_strcmp0(algorithm, "plain") != 0)
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
            // Plain transfer has nothing to negotiate, so no session state is kept and every
            // client gets the same path.
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
        }
        if (name == "SearchItems") {
            g_autoptr(GVariant) attributes = g_variant_get_child_value(parameters, 0);
            // Counted before the hold is checked, so a search that hangs shows up in searches_for
            // as well.
            if (const gchar* key = nullptr; g_variant_lookup(attributes, "key", "&s", &key)) ++searches[key];
            if (hold_searches) {
                // The invocation is ours until it is answered, so it has to stay reachable here
                // for fail_held.
                held.push_back(invocation);
                held_changed.notify_all();
                return;
            }
            std::vector<std::string> found;
            for (const auto& [path, item] : items)
                if (matches(item, attributes)) found.push_back(path);
            // The reply is the pair (unlocked, locked). One lock covers the whole keyring, so all
            // matches go to one side and the other is empty.
            if (keyring_locked)
                return g_dbus_method_invocation_return_value(invocation,
                                                             g_variant_new("(@ao@ao)", no_objects(), objects(found)));
            return g_dbus_method_invocation_return_value(invocation,
                                                         g_variant_new("(@ao@ao)", objects(found), no_objects()));
        }
        // The alias asked for is not looked at. "/" stands for no collection, which is what sends
        // libsecret on to CreateCollection.
        if (name == "ReadAlias")
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", keyring ? kKeyringPath : "/"));
        if (name == "CreateCollection") {
            const std::string prompt_path = new_prompt(connection, Purpose::CreateKeyring);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt_path.c_str()));
        }
        if (name == "Unlock") {
            // Counts refused calls and calls on an open keyring too, so the number tells how often
            // a client tried, not how often a prompt came up.
            ++unlock_calls;
            if (fail_unlocks)
                return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                                  "the keyrings cannot be reached");
            GVariant* asked = g_variant_get_child_value(parameters, 0);
            if (!keyring_locked)
                return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", asked, "/"));
            g_variant_unref(asked);
            // Nothing is unlocked yet, so the first result is empty; the keyring opens only when
            // this prompt completes.
            const std::string prompt_path = new_prompt(connection, Purpose::Unlock);
            return g_dbus_method_invocation_return_value(invocation,
                                                         g_variant_new("(@aoo)", no_objects(), prompt_path.c_str()));
        }
        if (name == "GetSecrets") {
            // Must come before the loop, so that the very call that trips the lock already gets no
            // secrets. The flag is cleared at once, so after a new unlock reads work again.
            if (lock_at_next_read) {
                keyring_locked = true;
                lock_at_next_read = false;
            }
            const gchar* session = nullptr;
            g_autoptr(GVariant) asked = g_variant_get_child_value(parameters, 0);
            g_variant_get_child(parameters, 1, "&o", &session);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a{o(oayays)}"));
            GVariantIter iter;
            g_variant_iter_init(&iter, asked);
            const gchar* path = nullptr;
            while (g_variant_iter_next(&iter, "&o", &path)) {
                const auto at = items.find(path);
                // Unknown or locked items are left out rather than failing the call, so a client
                // that loses the race with a lock gets an empty dictionary, not an error.
                if (at == items.end() || keyring_locked) continue;
                g_variant_builder_add(&out, "{o@(oayays)}", path, secret_struct(session, at->second.secret));
            }
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})",
                                                                                   g_variant_builder_end(&out)));
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
    }
};

StandInSecretService::StandInSecretService(const std::string& bus_address, Prompt prompt)
    : state_(std::make_unique<State>()) {
    // Set without the mutex, which works only because the bus does not exist yet; once the next
    // statement has run, calls may arrive at any time.
    state_->prompt = prompt;
    // The lambdas hold a bare pointer to the State. It stays valid because the State owns the bus
    // and ends it before anything else goes.
    state_->bus = std::make_unique<BusObjectThread>(
        bus_address, kServiceName, kServicePath, kServiceXml,
        [s = state_.get()](GDBusConnection* connection, const gchar*, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
            s->service_call(connection, method, parameters, invocation);
        },
        [s = state_.get()](const gchar* name) -> GVariant* {
            if (g_strcmp0(name, "Collections") != 0) return nullptr;
            std::lock_guard lock(s->mutex);
            return s->keyring ? objects({kKeyringPath}) : no_objects();
        });
    share_secret_service();
}

// Turns the pairs into items of the program's schema and hands them to the constructor below. A
// map runs in name order, so {"a", "b"} become ".../login/1" and ".../login/2".
StandInSecretService::StandInSecretService(const std::string& bus_address, Prompt prompt,
                                           const std::map<std::string, std::string>& secrets)
    : StandInSecretService(bus_address, prompt, [&] {
          std::vector<Item> items;
          for (const auto& [name, secret] : secrets) items.push_back(Item{kOurSchema, name, secret});
          return items;
      }()) {}

StandInSecretService::StandInSecretService(const std::string& bus_address, Prompt prompt,
                                           const std::vector<Item>& items)
    : StandInSecretService(bus_address, prompt) {
    // The service is already on the bus, without a keyring, when this runs. The mutex is held
    // throughout, so handlers see either no keyring or the complete locked one.
    state_->bus->run([&](GDBusConnection* connection) {
        std::lock_guard lock(state_->mutex);
        static const GDBusInterfaceVTable vtable{State::collection_call, State::collection_property, nullptr, {}};
        // libsecret stores into the default collection by its alias path.
        for (const char* path : {kKeyringPath, "/org/freedesktop/secrets/aliases/default"})
            g_dbus_connection_register_object(connection, path, state_->collection_node->interfaces[0], &vtable,
                                              state_.get(), nullptr, nullptr);
        for (const Item& item : items) state_->add_item(connection, State::Item{item.schema, item.name, item.secret});
        // From here on ReadAlias and Collections name the keyring. Being locked with unknown
        // schemas is the state just after loading; only a completed unlock prompt ends both.
        state_->keyring = true;
        state_->keyring_locked = true;
        state_->schemas_known = false;
    });
}

StandInSecretService::~StandInSecretService() {
    // A held call is answered before the bus goes: its invocation is ours.
    state_->bus->run([&](GDBusConnection*) {
        std::lock_guard lock(state_->mutex);
        state_->fail_held();
    });
}

// Switching this off lets later searches through but does not answer those already held.
void StandInSecretService::hold_searches(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->hold_searches = on;
}

bool StandInSecretService::wait_for_held_searches(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // The condition is tested before waiting, so searches held earlier count and the call may
    // return at once. It looks at those held now: after fail_held_searches the count starts from
    // zero again.
    return state_->held_changed.wait_for(lock, limit, [&] { return static_cast<int>(state_->held.size()) >= count; });
}

void StandInSecretService::fail_held_searches() {
    state_->bus->run([&](GDBusConnection*) {
        std::lock_guard lock(state_->mutex);
        state_->fail_held();
    });
}

int StandInSecretService::prompts() const { return state_->prompts.load(); }

int StandInSecretService::dismissals() const { return state_->dismissals.load(); }

int StandInSecretService::unlock_calls() const { return state_->unlock_calls.load(); }

int StandInSecretService::searches_for(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    // Uses find rather than [], which would add an entry and is not available on a const map.
    const auto at = state_->searches.find(name);
    return at == state_->searches.end() ? 0 : at->second;
}

void StandInSecretService::fail_unlocks(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->fail_unlocks = on;
}

void StandInSecretService::lock() {
    std::lock_guard lock(state_->mutex);
    // schemas_known is left alone on purpose: after an unlock, a search by schema still finds the
    // items, now among the locked ones, while a keyring that was never unlocked keeps showing the
    // generic schema.
    state_->keyring_locked = true;
}

// Takes effect in GetSecrets only; reading a single item with GetSecret does not trigger it.
void StandInSecretService::lock_at_next_read() {
    std::lock_guard lock(state_->mutex);
    state_->lock_at_next_read = true;
}

// Prompts already left open are not touched; answer_open_prompts deals with those.
void StandInSecretService::set_prompt(Prompt prompt) {
    std::lock_guard lock(state_->mutex);
    state_->prompt = prompt;
}

void StandInSecretService::answer_open_prompts(bool unlock) {
    state_->bus->run([&](GDBusConnection* connection) {
        std::lock_guard lock(state_->mutex);
        // Walks over a copy because finish_prompt erases from open_prompts, which would invalidate
        // the loop's iterators. The answer covers every kind of prompt: true also confirms
        // deletions, while one to create a keyring ends as dismissed either way.
        for (const std::string& path : std::vector<std::string>(state_->open_prompts))
            state_->finish_prompt(connection, path, !unlock);
    });
}

void StandInSecretService::confirm_deletes() {
    std::lock_guard lock(state_->mutex);
    state_->confirm_deletes = true;
}

bool StandInSecretService::locked() const {
    std::lock_guard lock(state_->mutex);
    return state_->keyring_locked;
}

std::map<std::string, std::string> StandInSecretService::secrets(const std::string& schema) const {
    std::lock_guard lock(state_->mutex);
    std::map<std::string, std::string> out;
    // Compares the stored schema, not schema_of, so a test can look inside a locked keyring too.
    // If two items share schema and name, the one with the later path in string order wins.
    for (const auto& [path, item] : state_->items)
        if (item.schema == schema) out[item.name] = item.secret;
    return out;
}

}  // namespace tolvarin::test
