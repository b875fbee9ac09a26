#include "core/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <utility>

#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"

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

// The binary calls, not the text ones: they hand back exactly the bytes that
// were stored, whatever they are.
Result<std::optional<std::string>> lookup(std::string_view name, GCancellable* cancellable) {
    const std::string attribute(name);
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretValue) value =
        secret_password_lookup_binary_sync(schema(), cancellable, &error, kKeyAttribute, attribute.c_str(), nullptr);
    if (error != nullptr) return fail(key_store_error(kUnreadable));
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    return std::string(bytes, length);
}

Result<void> store(std::string_view name, std::string_view secret, GCancellable* cancellable) {
    const std::string attribute(name);
    const std::string label = label_of(name);
    g_autoptr(SecretValue) value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    g_autoptr(GError) error = nullptr;
    if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable, &error,
                                           kKeyAttribute, attribute.c_str(), nullptr)) {
        return fail(key_store_error(kWrite));
    }
    return {};
}

Result<void> remove(std::string_view name, GCancellable* cancellable) {
    const std::string attribute(name);
    g_autoptr(GError) error = nullptr;
    // Answers false both for "nothing to remove" and for a failure; only the
    // error tells them apart.
    secret_password_clear_sync(schema(), cancellable, &error, kKeyAttribute, attribute.c_str(), nullptr);
    if (error != nullptr) return fail(key_store_error(kWrite));
    return {};
}

GCancellable* cancellable_of(const std::shared_ptr<void>& held) { return static_cast<GCancellable*>(held.get()); }

}  // namespace

SecretServiceStore::SecretServiceStore() : cancellable_(g_cancellable_new(), g_object_unref) {}

void SecretServiceStore::cancel() { g_cancellable_cancel(cancellable_of(cancellable_)); }

Result<std::optional<std::string>> SecretServiceStore::get(Provider provider) const {
    const std::optional<std::string> stored = TRY(lookup(provider_wire_name(provider), cancellable_of(cancellable_)));
    if (!stored) return std::nullopt;
    auto key = validate_key(*stored);
    if (!key) return std::nullopt;
    return std::move(*key);
}

Result<void> SecretServiceStore::set(Provider provider, std::string_view key) {
    return store(provider_wire_name(provider), key, cancellable_of(cancellable_));
}

Result<void> SecretServiceStore::clear(Provider provider) {
    return remove(provider_wire_name(provider), cancellable_of(cancellable_));
}

Result<std::optional<std::string>> SecretServiceStore::proxy_password() const {
    std::optional<std::string> stored = TRY(lookup(kProxyPasswordName, cancellable_of(cancellable_)));
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

Result<void> SecretServiceStore::set_proxy_password(std::optional<std::string_view> password) {
    std::lock_guard lock(mutex_);
    if (!password || password->empty()) return remove(kProxyPasswordName, cancellable_of(cancellable_));
    const std::optional<std::string> stored = TRY(lookup(kProxyPasswordName, cancellable_of(cancellable_)));
    if (stored == *password) return {};
    return store(kProxyPasswordName, *password, cancellable_of(cancellable_));
}

}  // namespace tolvarin::secrets
