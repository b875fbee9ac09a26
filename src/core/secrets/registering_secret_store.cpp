/*
 * Forwards each call to an inner store and, on the way, adds the keys and proxy passwords it sees
 * to a shared collection: reads register after the inner store answers, saves before it is called.
 */
#include "core/secrets/registering_secret_store.h"

#include <utility>

#include "core/secrets/api_key.h"

namespace tolvarin::secrets {

RegisteringSecretStore::RegisteringSecretStore(std::shared_ptr<SecretStore> inner,
                                               std::shared_ptr<logging::KnownSecrets> known)
    : inner_(std::move(inner)), known_(std::move(known)) {}

Result<std::optional<std::string>> RegisteringSecretStore::get(Provider provider) const {
    auto key = inner_->get(provider);
    // Two checks: the first passes over a failed read, the second a secret that is not stored.
    // Either result still goes back to the caller unchanged.
    if (key && *key) known_->add(**key);
    return key;
}

// Registered before the call: a failing store may still put the text it was
// given into an error.
Result<void> RegisteringSecretStore::set(Provider provider, std::string_view key) {
    // Registers the form validate_key returns, while the inner store gets the text as given.
    if (auto valid = validate_key(key)) known_->add(*valid);
    return inner_->set(provider, key);
}

// Takes nothing out of known_, so a key registered earlier stays there after the clear.
Result<void> RegisteringSecretStore::clear(Provider provider) { return inner_->clear(provider); }

Result<std::optional<std::string>> RegisteringSecretStore::proxy_password() const {
    auto password = inner_->proxy_password();
    if (password && *password) known_->add(**password);
    return password;
}

Result<void> RegisteringSecretStore::set_proxy_password(std::optional<std::string_view> password) {
    // No value asks for a clear, which leaves nothing to register.
    if (password) known_->add(*password);
    return inner_->set_proxy_password(password);
}

Result<void> RegisteringSecretStore::unlock() const { return inner_->unlock(); }

bool RegisteringSecretStore::unlock_dismissed() const { return inner_->unlock_dismissed(); }

void RegisteringSecretStore::ask_again() const { inner_->ask_again(); }

}  // namespace tolvarin::secrets
