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
// - Reads ask the keyring first and the file after it.
// - Writes go to the keyring; a keyring that does not answer or refuses the
//   write sends the secret to the file instead. After the keyring took a
//   secret, an older copy in the file is removed.
// - Clearing clears both.
// - move_file_secrets moves what only the file holds into the keyring.
//
// A write into the keyring may wait on the user: a keyring that does not
// exist yet or is locked shows a prompt first. So the move holds no lock
// while the keyring has its secret, and every other call goes on meanwhile
// (reads find the file's copy). The keyring's refusal, a dismissed prompt
// among them, is kept for the life of the store: later writes go to the
// file without asking again, and no later move is tried.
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

    // Moves each secret that the file holds and the keyring lacks into the
    // keyring, one at a time; the file's entry goes once the keyring has
    // it. Stops at the first refusal. May wait as long as the keyring's
    // prompt stays open: not for a thread that anything waits on.
    void move_file_secrets();

    // How one secret is reached in a store: the API key of a provider or the
    // proxy password, by its name there.
    struct Slot {
        std::string_view name;
        std::function<Result<std::optional<std::string>>(const SecretStore&)> read;
        std::function<Result<void>(SecretStore&, std::string_view)> write;
        std::function<Result<void>(SecretStore&)> erase;
    };

private:
    Result<std::optional<std::string>> read(const Slot& slot) const;
    Result<void> write(const Slot& slot, std::string_view secret);
    Result<void> erase(const Slot& slot);
    // Moves one secret; false when the keyring refused it.
    bool move(const Slot& slot);
    // Whether to use the keyring now; called under mutex_.
    bool keyring_usable() const;
    // Whether a write may go to the keyring now; called under mutex_.
    bool keyring_writable() const;

    std::shared_ptr<SecretStore> keyring_;
    std::shared_ptr<SecretStore> file_;
    std::function<bool()> keyring_answers_;
    std::chrono::steady_clock::duration retry_after_;
    // Serialises every operation but the keyring's part of a move, so that
    // no change of a secret is lost to another one.
    mutable std::mutex mutex_;
    mutable bool keyring_answered_ = false;                                  // guarded by mutex_
    mutable std::optional<std::chrono::steady_clock::time_point> silent_at_;  // guarded by mutex_
    // The keyring refused a write: it is not asked to take one again.
    bool refused_ = false;  // guarded by mutex_
    // The secret being moved now, and whether a call changed it meanwhile.
    std::optional<std::string_view> moving_;  // guarded by mutex_
    bool moving_changed_ = false;             // guarded by mutex_
};

}  // namespace tolvarin::secrets
