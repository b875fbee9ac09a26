#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/secrets/provider.h"

namespace tolvarin::secrets {

// The name under which the proxy password is kept beside the API keys.
inline constexpr std::string_view kProxyPasswordName = "proxy_password";

// Where the three API keys and the proxy password live. Implementations are
// safe to call from any thread; each read-modify-write is serialised so that
// no operation loses another one's change.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored key, trimmed; nothing when none is stored or the stored text
    // does not look like a key.
    virtual Result<std::optional<std::string>> get(Provider provider) const = 0;
    // Stores `key` as given: callers validate and trim first.
    virtual Result<void> set(Provider provider, std::string_view key) = 0;
    virtual Result<void> clear(Provider provider) = 0;

    // The stored proxy password; nothing when none or an empty one is stored.
    virtual Result<std::optional<std::string>> proxy_password() const = 0;
    // Stores a non-empty password; an absent or empty one removes it.
    virtual Result<void> set_proxy_password(std::optional<std::string_view> password) = 0;

    // Reads never ask the user for anything: a secret that only a locked
    // keyring holds fails to read with the key-store word "locked". This
    // asks the user to unlock what holds such secrets (the desktop keyring's
    // prompt) and waits for the answer, for work the user started that needs
    // one. A prompt the user dismissed is not shown again in this run. Fails
    // with "locked" when the keyring stays locked. Waits on the user: never
    // on the main thread. A store with nothing to unlock succeeds at once.
    virtual Result<void> unlock() const = 0;

    // Whether the user dismissed the keyring's unlock prompt in this run, so
    // that work needing a locked secret no longer asks (saving a key still
    // does). A store with nothing to unlock never was.
    virtual bool unlock_dismissed() const { return false; }

    // Work the user started is about to read a secret it needs: a store
    // that leaves a keyring alone for a while after it did not answer asks
    // it again at the next call, so that the user's Retry reaches a keyring
    // that answers again. A store without a keyring has nothing to do.
    virtual void ask_again() const {}
};

}  // namespace tolvarin::secrets
