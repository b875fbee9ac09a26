#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/secret_store.h"
#include "core/secrets/unlock_gate.h"

namespace tolvarin::secrets {

class SecretServiceConnection;

// The secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret: one item per secret in the default collection, stored with the
// schema "org.tolvarin.Secret" and the attribute "key" holding the secret's
// name ("openai", ..., "proxy_password"). Nothing is kept in memory.
//
// A keyring loaded locked from disk (every login that does not unlock it)
// no longer knows its items' schema until it is unlocked, so locked items
// are looked for by their "key" alone; one that turns out not to be ours
// once unlocked is left alone.
//
// None of the SecretStore operations asks the user to unlock the keyring: a
// secret that only a locked keyring holds, and a write into a locked
// default keyring, fail with the key-store word "locked" (a read must not
// count such a secret as missing). unlock() asks. A write into a keyring
// that does not exist yet still waits on the service's prompt to create
// it; cancel() ends such a wait. A service that does not answer, or is
// gone, fails a call with "keyring_failed" once the call's bound has passed,
// never as if it held no secret; a daemon that took the service over since
// (restarted, or started anew with --replace) answers the next call.
class SecretServiceStore final : public SecretStore {
public:
    SecretServiceStore();

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;
    // Asks as unlock(AskToUnlock::UnlessDismissed) does.
    Result<void> unlock() const override;
    bool unlock_dismissed() const override;

    // Asks the service to unlock whatever holds our secrets and the default
    // keyring, which shows the desktop's prompt for the keyring's password,
    // and waits for the user. One prompt at a time: a caller that comes
    // while one is up gets that prompt's outcome. A dismissed prompt is not
    // shown again unless `ask` asks again. Fails with "locked" when the
    // keyring stays locked, "keyring_failed" when the service failed or did
    // not answer, and "cancelled" when cancel() ended the wait. Not for a
    // thread that anything waits on.
    Result<void> unlock(AskToUnlock ask) const;

    // Ends the calls waiting on the service now and fails every later one
    // at once, as the program's end does: libsecret dismisses a prompt to
    // create the keyring; an unlock prompt is left to the user. Any thread.
    void cancel();

private:
    // The GCancellable handed to every call; held as void so that users of
    // this header need not see GLib.
    std::shared_ptr<void> cancellable_;
    // libsecret's service object for the daemon there now.
    std::shared_ptr<SecretServiceConnection> connection_;
    // Makes compare-then-store of the proxy password one step. Reads never
    // take it: a store waiting on a prompt must not hold them up.
    mutable std::mutex mutex_;
    mutable UnlockGate gate_;
};

}  // namespace tolvarin::secrets
