#pragma once

#include <memory>

#include "core/log/known_secrets.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// Passes every call on to another store and makes each secret that goes
// through it known to the log's redaction, so that a key or the proxy
// password never shows in a log line or a stored error text, whatever it
// looks like. A stored text that is not a valid key is never used as one and
// is not registered (a short one would hide ordinary words).
class RegisteringSecretStore final : public SecretStore {
public:
    RegisteringSecretStore(std::shared_ptr<SecretStore> inner, std::shared_ptr<logging::KnownSecrets> known);

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;
    Result<void> unlock() const override;
    bool unlock_dismissed() const override;
    void ask_again() const override;

private:
    std::shared_ptr<SecretStore> inner_;
    std::shared_ptr<logging::KnownSecrets> known_;
};

}  // namespace tolvarin::secrets
