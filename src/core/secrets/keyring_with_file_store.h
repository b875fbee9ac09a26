#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// The desktop keyring with keys.json beside it, so that no key is lost
// whichever of the two held it at one start or another:
//
// - Reads ask the keyring first and the file after it. A key found only in
//   the file is moved into the keyring while the keyring works; its file
//   entry is removed only once the keyring has taken it.
// - Writes go to the keyring; a keyring that does not answer or refuses the
//   write sends the secret to the file instead. After the keyring took a
//   secret, an older copy in the file is removed.
// - Clearing clears both.
//
// Whether the keyring is there is asked with `keyring_answers` (a bounded
// probe) until it has answered once; after a probe without an answer the
// keyring is left alone for `retry_after`, so that a keyring that hangs
// costs one probe now and then instead of a long wait on every operation.
class KeyringWithFileStore final : public SecretStore {
public:
    KeyringWithFileStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<SecretStore> file,
                         std::function<bool()> keyring_answers, std::chrono::steady_clock::duration retry_after);

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;

    // How one secret is reached in a store: the API key of a provider or the
    // proxy password.
    struct Slot {
        std::function<Result<std::optional<std::string>>(const SecretStore&)> read;
        std::function<Result<void>(SecretStore&, std::string_view)> write;
        std::function<Result<void>(SecretStore&)> erase;
    };

private:
    Result<std::optional<std::string>> read(const Slot& slot) const;
    Result<void> write(const Slot& slot, std::string_view secret);
    Result<void> erase(const Slot& slot);
    // Whether to use the keyring now; called under mutex_.
    bool keyring_usable() const;

    std::shared_ptr<SecretStore> keyring_;
    std::shared_ptr<SecretStore> file_;
    std::function<bool()> keyring_answers_;
    std::chrono::steady_clock::duration retry_after_;
    // Serialises every operation, so that a move from the file into the
    // keyring never races a change of the same secret.
    mutable std::mutex mutex_;
    mutable bool keyring_answered_ = false;                                  // guarded by mutex_
    mutable std::optional<std::chrono::steady_clock::time_point> silent_at_;  // guarded by mutex_
};

}  // namespace tolvarin::secrets
