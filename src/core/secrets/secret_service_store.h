#pragma once

#include <memory>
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
//
// A call may wait on the user for as long as the service's prompt stays
// open (a keyring to create or to unlock); cancel() ends such a wait.
class SecretServiceStore final : public SecretStore {
public:
    SecretServiceStore();

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;

    // Ends the calls waiting on the service now (their prompts are
    // dismissed) and fails every later one at once, as the program's end
    // does. Any thread.
    void cancel();

private:
    // The GCancellable handed to every call; held as void so that users of
    // this header need not see GLib.
    std::shared_ptr<void> cancellable_;
    // Makes compare-then-store of the proxy password one step. Reads never
    // take it: a store waiting on a prompt must not hold them up.
    mutable std::mutex mutex_;
};

}  // namespace tolvarin::secrets
