#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secrets/file_secret_store.h"
#include "core/secrets/keyring_reach.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/unlock_gate.h"

namespace tolvarin::secrets {

// The desktop keyring with keys.json beside it, so that no key is lost
// whichever of the two held it at one start or another, and the one the
// user saved or cleared last is the one read:
//
// - keys.json holds a secret only when the keyring did not take its newest
//   value, and then its member wins over whatever the keyring holds. An
//   empty member marks a secret cleared while the keyring kept a copy
//   (locked, refusing, or cut off by the program's end); the mark hides that
//   copy. Older versions read the empty member as no secret.
// - Reads answer the file's member when there is one, else the keyring's
//   copy, else nothing.
// - Writes go to the keyring; a keyring that does not answer or refuses the
//   write sends the secret to the file instead. After the keyring took a
//   secret, the file's member goes.
// - Clearing clears both, or leaves the mark when the keyring's copy stays.
// - move_file_secrets moves what the file holds into the keyring.
//
// A write or a clear in the keyring may wait on the user: a keyring that
// does not exist yet or is locked shows a prompt first, and one set to
// confirm deletions asks before it deletes. So no lock is held while the
// keyring has a write or a clear, nor while it asks the user to unlock, and
// every other call goes on meanwhile (reads find the file's copy; a write to the
// same or another secret goes to the file, as a second prompt must not rise
// beside the first). The keyring's refusal, a dismissed prompt to create
// it among them, is kept for the life of the store: later writes go to the
// file without asking again, and no later move is tried.
//
// Reads never ask the user: a secret that only the locked keyring holds
// reads as "locked", never as missing. unlock() asks with `unlock` (the
// keyring's prompt, which decides whether to show itself), for work that
// needs the secret; saving a secret into a locked keyring asks too, even
// after a dismissal, as the user acts on the keyring again. The move at the
// start never asks: the start needs no secret.
//
// What the store knows of the keyring (not asked yet, answering, silent or
// absent) is one KeyringReach that every call consults: `probe` asks the
// Secret Service with a bounded wait, and a keyring that did not answer is
// left alone for `retry_after`, except for work the user started
// (ask_again) and the user's own saves and clears, which ask it again at
// once. No lock is held while a read or a clear waits on the keyring's
// calls. A secret that the file does not hold reads as "keyring_failed"
// while the keyring is silent: it may hold it. When a keyring that was
// silent or absent answers again, the secrets that went to the file
// meanwhile move into it, on a thread of `run_apart`'s.
class KeyringWithFileStore final : public SecretStore, public std::enable_shared_from_this<KeyringWithFileStore> {
public:
    using Unlock = std::function<Result<void>(AskToUnlock)>;
    // Runs work that may wait on the keyring's prompt on a thread that
    // nothing waits on.
    using RunApart = std::function<void(std::function<void()>)>;

    KeyringWithFileStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<FileSecretStore> file,
                         std::function<KeyringProbe()> probe, std::chrono::steady_clock::duration retry_after,
                         Unlock unlock = {}, RunApart run_apart = {});

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;
    Result<void> unlock() const override;
    bool unlock_dismissed() const override;
    void ask_again() const override;

    // What the store knows of the keyring now.
    KeyringReach::State keyring_state() const;

    // Moves each secret that the file holds into the keyring, one at a
    // time, and takes the keyring's copy of each secret the file marks as
    // cleared; the file's member goes once the keyring has done it. Stops at
    // the first refusal, and at a locked keyring. May wait as long as the
    // keyring's prompt to create it stays open: not for a thread that
    // anything waits on.
    void move_file_secrets();

    // The secrets that can be read without asking the user: those in the
    // file and those in the keyring while it is unlocked.
    std::vector<std::string> readable_secrets() const;

    // How one secret is reached: its name in both stores, its operations on
    // the keyring, and what the file's text under that name stands for.
    struct Slot {
        std::string_view name;
        std::function<Result<std::optional<std::string>>(const SecretStore&)> read;
        std::function<Result<void>(SecretStore&, std::string_view)> write;
        std::function<Result<void>(SecretStore&)> erase;
        std::function<std::optional<std::string>(std::string_view)> accept;
    };

private:
    Result<std::optional<std::string>> read(const Slot& slot) const;
    Result<void> write(const Slot& slot, std::string_view secret);
    Result<void> erase(const Slot& slot);
    // Takes the file's member out once the keyring took the change; called
    // under mutex_.
    Result<void> remove_from_file(const Slot& slot);
    // The file takes the secret instead of the keyring; called under mutex_.
    Result<void> to_file(const Slot& slot, std::string_view secret);
    // Takes out the keyring's copy of a secret that the file's newer member
    // hides, with no lock held: a keyring set to confirm deletions asks the
    // user first. Only while the keyring has no other write or clear, so
    // that no second prompt rises beside one; left there otherwise, it is
    // hidden all the same and the next start's move replaces it.
    void erase_stale_copy(const Slot& slot);
    // Moves one secret; false when the keyring refused it or is locked.
    bool move(const Slot& slot);
    // Whether to use the keyring now; called under mutex_. A keyring that
    // answers again gets the file's secrets, moved apart.
    bool keyring_usable() const;
    // After a failed call of the keyring: one that did not answer is left
    // alone for `retry_after`, as a silent probe is. Called under mutex_.
    void note_failure(const AppError& error) const;
    // Whether the keyring answers now, as far as the store knows; called
    // under mutex_.
    bool keyring_answering() const { return reach_.state() == KeyringReach::State::Answering; }
    // Whether a write may go to the keyring now; called under mutex_.
    bool keyring_writable() const;
    // A call changed the secret of `slot` while the keyring has its write.
    void note_change(const Slot& slot);

    std::shared_ptr<SecretStore> keyring_;
    std::shared_ptr<FileSecretStore> file_;
    Unlock unlock_;
    RunApart run_apart_;
    // Serialises every operation but the keyring's part of a write or a
    // clear and the unlock, so that no change of a secret is lost to
    // another one.
    mutable std::mutex mutex_;
    mutable KeyringReach reach_;  // guarded by mutex_
    // The keyring refused a write: it is not asked to take one again.
    bool refused_ = false;  // guarded by mutex_
    // The secret whose write or clear the keyring has now, and whether a
    // call changed it meanwhile.
    std::optional<std::string_view> moving_;  // guarded by mutex_
    bool moving_changed_ = false;             // guarded by mutex_
};

}  // namespace tolvarin::secrets
