#include "core/secrets/keyring_with_file_store.h"

#include <utility>

#include "core/secrets/key_store_error.h"

namespace tolvarin::secrets {
namespace {

using Slot = KeyringWithFileStore::Slot;

Slot key_slot(Provider provider) {
    return Slot{
        .name = provider_wire_name(provider),
        .read = [provider](const SecretStore& store) { return store.get(provider); },
        .write = [provider](SecretStore& store, std::string_view key) { return store.set(provider, key); },
        .erase = [provider](SecretStore& store) { return store.clear(provider); },
    };
}

Slot proxy_slot() {
    return Slot{
        .name = kProxyPasswordName,
        .read = [](const SecretStore& store) { return store.proxy_password(); },
        .write = [](SecretStore& store, std::string_view password) { return store.set_proxy_password(password); },
        .erase = [](SecretStore& store) { return store.set_proxy_password(std::nullopt); },
    };
}

}  // namespace

KeyringWithFileStore::KeyringWithFileStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<SecretStore> file,
                                           std::function<bool()> keyring_answers,
                                           std::chrono::steady_clock::duration retry_after)
    : keyring_(std::move(keyring)),
      file_(std::move(file)),
      keyring_answers_(std::move(keyring_answers)),
      retry_after_(retry_after) {}

bool KeyringWithFileStore::keyring_usable() const {
    if (keyring_answered_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (silent_at_ && now - *silent_at_ < retry_after_) return false;
    keyring_answered_ = keyring_answers_();
    if (!keyring_answered_) silent_at_ = now;
    return keyring_answered_;
}

bool KeyringWithFileStore::keyring_writable() const {
    // While a move waits on the keyring, another write there would raise a
    // second prompt beside the first.
    return !refused_ && !moving_ && keyring_usable();
}

Result<std::optional<std::string>> KeyringWithFileStore::read(const Slot& slot) const {
    std::lock_guard lock(mutex_);
    if (keyring_usable()) {
        auto in_keyring = slot.read(*keyring_);
        if (in_keyring && *in_keyring) return in_keyring;
        // An unreadable keyring is no reason to give up: the file may hold
        // the secret.
    }
    return slot.read(*file_);
}

Result<void> KeyringWithFileStore::write(const Slot& slot, std::string_view secret) {
    std::lock_guard lock(mutex_);
    const bool being_moved = moving_ == slot.name;
    if (being_moved) moving_changed_ = true;
    if (keyring_writable()) {
        if (slot.write(*keyring_, secret)) {
            // An older copy there would come back whenever the keyring is away.
            (void)slot.erase(*file_);
            return {};
        }
        refused_ = true;
    }
    TRY(slot.write(*file_, secret));
    // An older secret left in the keyring would be read before this one. The
    // one a move is putting there now goes when the move ends.
    if (keyring_answered_ && !being_moved) (void)slot.erase(*keyring_);
    return {};
}

Result<void> KeyringWithFileStore::erase(const Slot& slot) {
    std::lock_guard lock(mutex_);
    bool kept_in_keyring = false;
    if (moving_ == slot.name) {
        // The keyring holds no copy but the one being moved, which the move
        // takes out again when it ends.
        moving_changed_ = true;
    } else if (keyring_usable() && !slot.erase(*keyring_)) {
        // A refusal only matters when the keyring still holds the secret.
        auto left = slot.read(*keyring_);
        kept_in_keyring = left && *left;
    }
    TRY(slot.erase(*file_));
    if (kept_in_keyring) return fail(key_store_error(kWrite));
    return {};
}

bool KeyringWithFileStore::move(const Slot& slot) {
    std::string secret;
    {
        std::lock_guard lock(mutex_);
        if (!keyring_writable()) return !refused_;
        auto in_keyring = slot.read(*keyring_);
        // Nothing is moved into a keyring that cannot be read, nor over a
        // secret it holds.
        if (!in_keyring || *in_keyring) return true;
        auto in_file = slot.read(*file_);
        if (!in_file || !*in_file) return true;
        secret = std::move(**in_file);
        moving_ = slot.name;
        moving_changed_ = false;
    }
    // Outside the lock: the keyring may ask the user first, for as long as
    // the user lets it.
    const bool taken = slot.write(*keyring_, secret).has_value();
    std::lock_guard lock(mutex_);
    moving_.reset();
    if (!taken) {
        refused_ = true;
        return false;
    }
    // The file entry goes only once the keyring has the secret. When a call
    // changed the secret meanwhile, the file holds what it is now, and the
    // moved copy would hide it.
    if (moving_changed_)
        (void)slot.erase(*keyring_);
    else
        (void)slot.erase(*file_);
    return true;
}

void KeyringWithFileStore::move_file_secrets() {
    for (Provider provider : kProviders)
        if (!move(key_slot(provider))) return;
    (void)move(proxy_slot());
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
