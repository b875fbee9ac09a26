#include "core/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"
#include "core/secrets/secret_service_calls.h"
#include "core/secrets/secret_service_connection.h"
#include "core/secrets/secret_service_prompt.h"

namespace tolvarin::secrets {
namespace {

constexpr const char* kKeyAttribute = "key";

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        .name = "org.tolvarin.Secret",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &kSchema;
}

// What the keyring's own tools (Seahorse, KWalletManager) show for the item.
std::string label_of(std::string_view name) {
    if (name == kProxyPasswordName) return "Tolvarin proxy password";
    return "Tolvarin API key (" + std::string(name) + ")";
}

std::string_view bytes_of(SecretValue* value) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    return {bytes, length};
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What libsecret stores with our schema: the schema's name beside the key.
Attributes attributes_of(std::string_view name) {
    return {{"xdg:schema", schema()->name}, {kKeyAttribute, std::string(name)}};
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Bus = std::unique_ptr<GDBusConnection, ObjectUnref>;

Bus session_bus(GCancellable* cancellable) { return Bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr)); }

// The names of every secret we keep in the keyring.
std::vector<std::string_view> secret_names() {
    std::vector<std::string_view> names;
    for (Provider provider : kProviders) names.push_back(provider_wire_name(provider));
    names.push_back(kProxyPasswordName);
    return names;
}

// Our items of the secret `name`, locked ones too; nothing is unlocked on
// the way. Unlocked items are ours when the schema says so. A keyring that
// was loaded locked from disk answers a search by the schema with nothing
// (gnome-keyring knows an item's schema only once its keyring was
// unlocked), so locked ones are found by the key alone: they may belong to
// another program, which the schema tells once they are unlocked.
std::optional<FoundItems> find(GDBusConnection* bus, std::string_view name, GCancellable* cancellable) {
    std::optional<FoundItems> ours = search_items(bus, attributes_of(name), cancellable);
    if (!ours) return std::nullopt;
    const std::optional<FoundItems> by_key =
        search_items(bus, {{kKeyAttribute, std::string(name)}}, cancellable);
    if (!by_key) return std::nullopt;
    for (const std::string& item : by_key->locked) {
        if (std::find(ours->locked.begin(), ours->locked.end(), item) == ours->locked.end())
            ours->locked.push_back(item);
    }
    return ours;
}

// The word for a call on the service that failed: the program's end cut it
// short, or `otherwise`.
AppError failure(GCancellable* cancellable, std::string_view otherwise) {
    return key_store_error(g_cancellable_is_cancelled(cancellable) ? kCancelled : otherwise);
}

// Whether a failed call of libsecret's got no answer from the service (it
// hangs, or it is gone), rather than a refusal.
bool did_not_answer(const GError* error) {
    if (error == nullptr) return false;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return true;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
            return true;
        default: return false;
    }
}

// Runs `call` (true on success, else it sets its error) with the service
// object for the daemon there now, and once more with a new one when the
// daemon changed under the first try. Answers the last try's error, none on
// success.
template <class Call>
GError* with_service(SecretServiceConnection& connection, GDBusConnection* bus, GCancellable* cancellable,
                     const Call& call) {
    for (int attempt = 0;; ++attempt) {
        const std::shared_ptr<SecretService> service = connection.current(bus, cancellable);
        if (!service) return g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "no Secret Service");
        GError* error = nullptr;
        if (call(service.get(), &error)) return nullptr;
        if (attempt > 0 || g_cancellable_is_cancelled(cancellable) ||
            connection.still_current(bus, service, cancellable))
            return error;
        g_clear_error(&error);
    }
}

// The binary value, not the text one: exactly the bytes that were stored,
// whatever they are; nothing when the service holds none for `name`
// unlocked. "keyring_failed" when the service did not answer.
Result<std::optional<std::string>> read_value(SecretServiceConnection& connection, GDBusConnection* bus,
                                              std::string_view name, GCancellable* cancellable) {
    const std::string attribute(name);
    std::optional<std::string> out;
    g_autoptr(GError) error = with_service(connection, bus, cancellable, [&](SecretService* service, GError** e) {
        g_autoptr(GHashTable) attributes = secret_attributes_build(schema(), kKeyAttribute, attribute.c_str(), nullptr);
        g_autoptr(SecretValue) value = secret_service_lookup_sync(service, schema(), attributes, cancellable, e);
        if (*e != nullptr) return false;
        if (value != nullptr) out = std::string(bytes_of(value));
        return true;
    });
    if (error != nullptr) return fail(failure(cancellable, kKeyringFailed));
    return out;
}

// An unlocked copy is answered; "locked" when only a locked keyring may hold
// the secret (libsecret's lookup would answer nothing for it, as if there
// were no secret); "keyring_failed" when the service did not answer, which
// says nothing of whether it holds the secret.
Result<std::optional<std::string>> lookup(std::string_view name, SecretServiceConnection& connection,
                                          GCancellable* cancellable) {
    const Bus bus = session_bus(cancellable);
    if (!bus) return fail(failure(cancellable, kKeyringFailed));
    const std::optional<FoundItems> found = find(bus.get(), name, cancellable);
    if (!found) return fail(failure(cancellable, kKeyringFailed));
    if (!found->unlocked.empty()) {
        std::optional<std::string> value = TRY(read_value(connection, bus.get(), name, cancellable));
        if (value) return value;
        // Found unlocked, then read as nothing: libsecret answers no value
        // and no error for an item whose keyring was locked in between (by
        // another program, or as the keyring locks itself after a while).
        // That secret is behind the lock, not missing.
        return fail(key_store_error(kLocked));
    }
    if (!found->locked.empty()) return fail(key_store_error(kLocked));
    return std::nullopt;
}

Result<void> store(std::string_view name, std::string_view secret, SecretServiceConnection& connection,
                   GCancellable* cancellable) {
    // libsecret would unlock a locked keyring itself, with a prompt whose
    // wait a cancellation does not end promptly: the unlock is ours to ask.
    const Bus bus = session_bus(cancellable);
    if (!bus) return fail(failure(cancellable, kKeyringFailed));
    const auto locked = locked_default_keyring(bus.get(), cancellable);
    if (!locked) return fail(failure(cancellable, kKeyringFailed));
    if (*locked) return fail(key_store_error(kLocked));

    // An unchanged secret is not written again.
    const std::optional<std::string> stored = TRY(read_value(connection, bus.get(), name, cancellable));
    if (stored == secret) return {};

    const std::string attribute(name);
    const std::string label = label_of(name);
    g_autoptr(GError) error = with_service(connection, bus.get(), cancellable, [&](SecretService* service, GError** e) {
        g_autoptr(GHashTable) attributes = secret_attributes_build(schema(), kKeyAttribute, attribute.c_str(), nullptr);
        g_autoptr(SecretValue) value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        return secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                         cancellable, e) != FALSE;
    });
    if (error != nullptr) return fail(failure(cancellable, did_not_answer(error) ? kKeyringFailed : kWrite));
    return {};
}

// Every copy goes; a copy in a locked keyring cannot, which is "locked".
// (Not libsecret's clear: the item objects it makes for the deletion leave
// watches behind for a context that is gone once it returned.)
Result<void> remove(std::string_view name, GCancellable* cancellable) {
    const Bus bus = session_bus(cancellable);
    if (!bus) return fail(failure(cancellable, kKeyringFailed));
    const std::optional<FoundItems> found = find(bus.get(), name, cancellable);
    if (!found) return fail(failure(cancellable, kKeyringFailed));
    for (const std::string& item : found->unlocked) {
        const std::optional<std::string> prompt = delete_item(bus.get(), item, cancellable);
        if (!prompt || complete_prompt(bus.get(), *prompt, cancellable) != PromptEnd::Completed) {
            return fail(failure(cancellable, kWrite));
        }
    }
    if (!found->locked.empty()) return fail(key_store_error(kLocked));
    return {};
}

// What must be unlocked for our secrets to be read and written: the keyrings
// that may hold our locked items, and the default keyring when it is
// locked, by object path. Keyrings, each once: gnome-keyring asks once per
// keyring, and given an item beside its own keyring it fails on the second
// when the user cancels the first.
std::optional<std::vector<std::string>> locked_objects(GDBusConnection* bus, GCancellable* cancellable) {
    const auto keyring = locked_default_keyring(bus, cancellable);
    if (!keyring) return std::nullopt;
    std::vector<std::string> keyrings;
    const auto add = [&](std::string path) {
        if (std::find(keyrings.begin(), keyrings.end(), path) == keyrings.end()) keyrings.push_back(std::move(path));
    };
    if (*keyring) add(**keyring);
    for (std::string_view name : secret_names()) {
        const std::optional<FoundItems> found = find(bus, name, cancellable);
        if (!found) return std::nullopt;
        // An item's path is its keyring's path and one more element.
        for (const std::string& item : found->locked) add(item.substr(0, item.rfind('/')));
    }
    return keyrings;
}

UnlockEnd unlock_now(GCancellable* cancellable) {
    const auto cut_or_failed = [cancellable] {
        return g_cancellable_is_cancelled(cancellable) ? UnlockEnd::Cancelled : UnlockEnd::Failed;
    };
    const Bus bus = session_bus(cancellable);
    if (!bus) return cut_or_failed();
    const auto locked = locked_objects(bus.get(), cancellable);
    if (!locked) return cut_or_failed();
    if (locked->empty()) return UnlockEnd::Unlocked;
    switch (unlock_with_prompt(bus.get(), *locked, cancellable)) {
        case PromptEnd::Completed: break;
        case PromptEnd::Dismissed: return UnlockEnd::Dismissed;
        case PromptEnd::Failed: return UnlockEnd::Failed;
        case PromptEnd::Cancelled: return UnlockEnd::Cancelled;
    }
    const auto left = locked_objects(bus.get(), cancellable);
    if (!left) return cut_or_failed();
    // A service that reports success while our items stay locked would
    // otherwise be asked again at every need: that counts as the user's no.
    return left->empty() ? UnlockEnd::Unlocked : UnlockEnd::Dismissed;
}

GCancellable* cancellable_of(const std::shared_ptr<void>& held) { return static_cast<GCancellable*>(held.get()); }

}  // namespace

SecretServiceStore::SecretServiceStore()
    : cancellable_(g_cancellable_new(), g_object_unref), connection_(std::make_shared<SecretServiceConnection>()) {}

void SecretServiceStore::cancel() { g_cancellable_cancel(cancellable_of(cancellable_)); }

Result<void> SecretServiceStore::unlock(AskToUnlock ask) const {
    GCancellable* cancellable = cancellable_of(cancellable_);
    switch (gate_.pass(ask, [cancellable] { return unlock_now(cancellable); })) {
        case UnlockEnd::Unlocked: return {};
        case UnlockEnd::Dismissed: return fail(key_store_error(kLocked));
        case UnlockEnd::Failed: return fail(key_store_error(kKeyringFailed));
        case UnlockEnd::Cancelled: return fail(key_store_error(kCancelled));
    }
    return fail(key_store_error(kKeyringFailed));
}

Result<void> SecretServiceStore::unlock() const { return unlock(AskToUnlock::UnlessDismissed); }

bool SecretServiceStore::unlock_dismissed() const { return gate_.dismissed(); }

Result<std::optional<std::string>> SecretServiceStore::get(Provider provider) const {
    const std::optional<std::string> stored =
        TRY(lookup(provider_wire_name(provider), *connection_, cancellable_of(cancellable_)));
    if (!stored) return std::nullopt;
    auto key = validate_key(*stored);
    if (!key) return std::nullopt;
    return std::move(*key);
}

Result<void> SecretServiceStore::set(Provider provider, std::string_view key) {
    return store(provider_wire_name(provider), key, *connection_, cancellable_of(cancellable_));
}

Result<void> SecretServiceStore::clear(Provider provider) {
    return remove(provider_wire_name(provider), cancellable_of(cancellable_));
}

Result<std::optional<std::string>> SecretServiceStore::proxy_password() const {
    std::optional<std::string> stored = TRY(lookup(kProxyPasswordName, *connection_, cancellable_of(cancellable_)));
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

Result<void> SecretServiceStore::set_proxy_password(std::optional<std::string_view> password) {
    std::lock_guard lock(mutex_);
    if (!password || password->empty()) return remove(kProxyPasswordName, cancellable_of(cancellable_));
    const std::optional<std::string> stored =
        TRY(lookup(kProxyPasswordName, *connection_, cancellable_of(cancellable_)));
    if (stored == *password) return {};
    return store(kProxyPasswordName, *password, *connection_, cancellable_of(cancellable_));
}

}  // namespace tolvarin::secrets
