#include "core/secrets/keyring_with_file_store.h"

#include <utility>

#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"

namespace tolvarin::secrets {
namespace {

using Slot = KeyringWithFileStore::Slot;

// The empty member that marks a secret cleared while the keyring kept a
// copy: every reader of the file takes it for no secret.
constexpr std::string_view kClearedMark = "";

// Whether the keyring said no to a write for good: not a locked keyring,
// one that did not answer, nor a wait the program's end cut short.
bool is_refusal(const AppError& error) {
    return !is_locked(error) && !is_keyring_failed(error) && !is_cancelled(error);
}

Slot key_slot(Provider provider) {
    return Slot{
        .name = provider_wire_name(provider),
        .read = [provider](const SecretStore& store) { return store.get(provider); },
        .write = [provider](SecretStore& store, std::string_view key) { return store.set(provider, key); },
        .erase = [provider](SecretStore& store) { return store.clear(provider); },
        .accept = [](std::string_view text) -> std::optional<std::string> {
            auto key = validate_key(text);
            if (!key) return std::nullopt;
            return std::move(*key);
        },
    };
}

Slot proxy_slot() {
    return Slot{
        .name = kProxyPasswordName,
        .read = [](const SecretStore& store) { return store.proxy_password(); },
        .write = [](SecretStore& store, std::string_view password) { return store.set_proxy_password(password); },
        .erase = [](SecretStore& store) { return store.set_proxy_password(std::nullopt); },
        .accept = [](std::string_view text) -> std::optional<std::string> {
            if (text.empty()) return std::nullopt;
            return std::string(text);
        },
    };
}

}  // namespace

KeyringWithFileStore::KeyringWithFileStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<FileSecretStore> file,
                                           std::function<KeyringProbe()> probe,
                                           std::chrono::steady_clock::duration retry_after, Unlock unlock,
                                           RunApart run_apart)
    : keyring_(std::move(keyring)),
      file_(std::move(file)),
      unlock_(std::move(unlock)),
      run_apart_(std::move(run_apart)),
      reach_(std::move(probe), retry_after) {}

bool KeyringWithFileStore::keyring_usable() const {
    const bool usable = reach_.usable();
    if (usable && reach_.take_return() && run_apart_) {
        // What went to the file while the keyring was out of reach goes
        // into it now; not on this caller's thread, as a keyring may ask to
        // be created first.
        run_apart_([weak = weak_from_this()] {
            if (auto store = weak.lock()) std::const_pointer_cast<KeyringWithFileStore>(store)->move_file_secrets();
        });
    }
    return usable;
}

void KeyringWithFileStore::ask_again() const {
    std::lock_guard lock(mutex_);
    reach_.ask_again();
}

KeyringReach::State KeyringWithFileStore::keyring_state() const {
    std::lock_guard lock(mutex_);
    return reach_.state();
}

bool KeyringWithFileStore::keyring_writable() const {
    // While the keyring has a write, another one there would raise a second
    // prompt beside the first.
    return !refused_ && !moving_ && keyring_usable();
}

void KeyringWithFileStore::note_change(const Slot& slot) {
    if (moving_ == slot.name) moving_changed_ = true;
}

void KeyringWithFileStore::note_failure(const AppError& error) const {
    // Later calls do not wait on it again until it answers a probe.
    if (is_keyring_failed(error)) reach_.note_silence();
}

Result<std::optional<std::string>> KeyringWithFileStore::read(const Slot& slot) const {
    Result<std::optional<std::string>> in_file = std::nullopt;
    {
        std::lock_guard lock(mutex_);
        in_file = file_->member(slot.name);
        // The file's member is the newest word on the secret, a mark of a
        // clear included.
        if (in_file && *in_file) {
            // A keyring out of reach is looked at again when its wait is
            // over or the user's work asks: once it answers, what went to the
            // file meanwhile moves into it.
            if (reach_.out_of_reach()) (void)keyring_usable();
            return slot.accept(**in_file);
        }
        if (!keyring_usable()) {
            // A keyring that is there and silent may hold the secret: that
            // is not a missing one.
            if (reach_.may_hold_unread_secrets()) return fail(key_store_error(kKeyringFailed));
            if (!in_file) return fail(in_file.error());
            return std::nullopt;
        }
    }
    // Outside the lock: a keyring that hangs holds up this read only, not
    // every other call behind it.
    auto in_keyring = slot.read(*keyring_);
    if (in_keyring && *in_keyring) return in_keyring;
    if (!in_keyring) {
        // A secret behind the keyring's lock is not a missing one, and
        // neither is one whose read the keyring left unanswered or the
        // program's end cut short.
        std::lock_guard lock(mutex_);
        note_failure(in_keyring.error());
        return in_keyring;
    }
    // Nothing in the keyring: the file's answer.
    if (!in_file) return fail(in_file.error());
    return std::nullopt;
}

Result<void> KeyringWithFileStore::unlock() const {
    if (!unlock_) return {};
    return unlock_(AskToUnlock::UnlessDismissed);
}

bool KeyringWithFileStore::unlock_dismissed() const { return keyring_->unlock_dismissed(); }

Result<void> KeyringWithFileStore::write(const Slot& slot, std::string_view secret) {
    bool went_to_file = false;
    {
        std::lock_guard lock(mutex_);
        note_change(slot);
        // The user saves: a keyring left alone after a silence is asked
        // again now.
        reach_.ask_again();
        if (!keyring_writable()) {
            // A write that puts a copy in the keyring now takes it out
            // again when it ends.
            const bool being_moved = moving_ == slot.name;
            TRY(to_file(slot, secret));
            if (being_moved || !keyring_answering()) return {};
            went_to_file = true;
        } else {
            moving_ = slot.name;
            moving_changed_ = false;
        }
    }
    if (went_to_file) {
        erase_stale_copy(slot);
        return {};
    }
    // Outside the lock: the keyring may ask the user first, to unlock it or
    // to create it, for as long as the user lets it. Saving a key may ask to
    // unlock again after the user dismissed that once.
    auto taken = slot.write(*keyring_, secret);
    if (!taken && is_locked(taken.error()) && unlock_ && unlock_(AskToUnlock::Again)) {
        taken = slot.write(*keyring_, secret);
    }
    {
        std::lock_guard lock(mutex_);
        moving_.reset();
        if (!taken) {
            // A keyring left locked may still be unlocked later, and one that
            // did not answer may answer later; a refusal stands for the run.
            note_failure(taken.error());
            if (is_refusal(taken.error())) refused_ = true;
            // A change made meanwhile went to the file and is newer than
            // this.
            if (moving_changed_) return {};
            TRY(to_file(slot, secret));
        } else if (!moving_changed_) {
            // An older value or mark there would win over what the keyring
            // took.
            return remove_from_file(slot);
        }
        // Otherwise the file holds what the secret is now, and the copy the
        // keyring just took is older and hidden behind it.
    }
    erase_stale_copy(slot);
    return {};
}

Result<void> KeyringWithFileStore::remove_from_file(const Slot& slot) {
    // A file that cannot be opened (a link, a folder, too large or
    // unreadable in its place) gives no member that a read would take over
    // the keyring's copy: the change the keyring took stands, and the
    // status says per secret what could not be read.
    auto removed = file_->remove(slot.name);
    if (!removed && is_key_store_error(removed.error(), kUnreadable)) return {};
    return removed;
}

Result<void> KeyringWithFileStore::to_file(const Slot& slot, std::string_view secret) {
    // Wins over whatever the keyring holds.
    return file_->set_member(slot.name, secret);
}

void KeyringWithFileStore::erase_stale_copy(const Slot& slot) {
    {
        std::lock_guard lock(mutex_);
        if (moving_ || !keyring_answering()) return;
        // Only while the file's member hides the copy: a write that came
        // in between may have put the newest secret in the keyring and taken
        // the member out.
        if (auto in_file = file_->member(slot.name); !in_file || !*in_file) return;
        moving_ = slot.name;
        moving_changed_ = false;
    }
    // Outside the lock: a keyring set to confirm deletions asks the user
    // first.
    (void)slot.erase(*keyring_);
    std::lock_guard lock(mutex_);
    moving_.reset();
}

Result<void> KeyringWithFileStore::erase(const Slot& slot) {
    bool check_keyring = false;
    {
        std::lock_guard lock(mutex_);
        // The user clears: a keyring left alone after a silence is asked
        // again now.
        reach_.ask_again();
        if (moving_ == slot.name) {
            // The keyring is taking a copy, which the write removes again
            // when it ends; until then the mark hides it.
            moving_changed_ = true;
            return file_->set_member(slot.name, kClearedMark);
        }
        if (!keyring_usable()) {
            // Without a keyring, nothing stored: nothing to write. A silent
            // one may hold a copy.
            if (auto in_file = file_->member(slot.name);
                in_file && !*in_file && !reach_.may_hold_unread_secrets())
                return {};
            // The keyring may keep a copy: the mark hides it from every
            // later read, and the next move takes it out.
            return file_->set_member(slot.name, kClearedMark);
        }
        if (moving_) {
            // The keyring has another secret's write, which may be waiting
            // on the user: a second prompt must not rise beside it. The
            // mark hides the keyring's copy until a later move takes it.
            auto in_file = file_->member(slot.name);
            if (!in_file || *in_file) return file_->set_member(slot.name, kClearedMark);
            // The file holds nothing of it: a mark is needed only for a
            // copy in the keyring, which is asked below, with no lock held.
            check_keyring = true;
        } else {
            moving_ = slot.name;
            moving_changed_ = false;
        }
    }
    if (check_keyring) {
        auto left = slot.read(*keyring_);
        if (left && !*left) return {};
        std::lock_guard lock(mutex_);
        if (!left) note_failure(left.error());
        // A write of this secret that began meanwhile ends behind the mark.
        note_change(slot);
        return file_->set_member(slot.name, kClearedMark);
    }
    // Outside the lock: a keyring set to confirm deletions asks the user
    // first, and every other call goes on meanwhile.
    bool gone = slot.erase(*keyring_).has_value();
    if (!gone) {
        // A refusal only matters when the keyring still holds the secret.
        auto left = slot.read(*keyring_);
        gone = left && !*left;
    }
    std::lock_guard lock(mutex_);
    moving_.reset();
    // A change made meanwhile went to the file and is newer than this clear.
    if (moving_changed_) return {};
    if (gone) return remove_from_file(slot);
    // The keyring keeps a copy (locked, refusing, or cut off by the end):
    // the mark hides it from every later read, and the next move takes it
    // out.
    return file_->set_member(slot.name, kClearedMark);
}

bool KeyringWithFileStore::move(const Slot& slot) {
    std::string secret;
    bool cleared = false;
    {
        std::lock_guard lock(mutex_);
        if (!keyring_writable()) return !refused_;
        auto in_file = file_->member(slot.name);
        if (!in_file || !*in_file) return true;
        cleared = (*in_file)->empty();
        secret = std::move(**in_file);
        moving_ = slot.name;
        moving_changed_ = false;
    }
    if (cleared) {
        // A clear that the keyring missed: its copy goes, then the mark. A
        // locked keyring keeps both until a later start. Outside the lock,
        // as a keyring may ask to confirm.
        const bool gone = slot.erase(*keyring_).has_value();
        std::lock_guard lock(mutex_);
        moving_.reset();
        if (gone && !moving_changed_) (void)file_->remove(slot.name);
        return true;
    }
    // Outside the lock: a keyring to create asks the user first, for as long
    // as the user lets it. A locked one is not asked to unlock: the start
    // needs no secret.
    const auto taken = slot.write(*keyring_, secret);
    {
        std::lock_guard lock(mutex_);
        moving_.reset();
        if (!taken) {
            note_failure(taken.error());
            if (is_refusal(taken.error())) refused_ = true;
            return false;
        }
        // The file's member goes only once the keyring has the secret.
        if (!moving_changed_) {
            (void)file_->remove(slot.name);
            return true;
        }
    }
    // A call changed the secret meanwhile: the file holds what it is now.
    erase_stale_copy(slot);
    return true;
}

void KeyringWithFileStore::move_file_secrets() {
    for (Provider provider : kProviders)
        if (!move(key_slot(provider))) return;
    (void)move(proxy_slot());
}

std::vector<std::string> KeyringWithFileStore::readable_secrets() const {
    std::vector<std::string> out;
    const auto add = [&](const Slot& slot) {
        if (auto secret = read(slot); secret && *secret) out.push_back(std::move(**secret));
    };
    for (Provider provider : kProviders) add(key_slot(provider));
    add(proxy_slot());
    return out;
}

Result<std::optional<std::string>> KeyringWithFileStore::get(Provider provider) const {
    return read(key_slot(provider));
}

Result<void> KeyringWithFileStore::set(Provider provider, std::string_view key) {
    return write(key_slot(provider), key);
}

Result<void> KeyringWithFileStore::clear(Provider provider) { return erase(key_slot(provider)); }

Result<std::optional<std::string>> KeyringWithFileStore::proxy_password() const { return read(proxy_slot()); }

Result<void> KeyringWithFileStore::set_proxy_password(std::optional<std::string_view> password) {
    if (!password || password->empty()) return erase(proxy_slot());
    return write(proxy_slot(), *password);
}

}  // namespace tolvarin::secrets
