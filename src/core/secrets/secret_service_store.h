#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// The secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret: one item per secret in the default collection, found by the
// schema "org.tolvarin.Secret" and the attribute "key" holding the secret's
// name ("openai", ..., "proxy_password"). Nothing is kept in memory.
class SecretServiceStore final : public SecretStore {
public:
    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;

private:
    mutable std::mutex mutex_;  // makes compare-then-store of the proxy password one step
};

}  // namespace tolvarin::secrets
