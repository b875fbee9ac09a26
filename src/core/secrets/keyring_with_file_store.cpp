#include "core/secrets/keyring_with_file_store.h"

#include <utility>

#include "core/secrets/key_store_error.h"

namespace tolvarin::secrets {
namespace {

using Slot = KeyringWithFileStore::Slot;

Slot key_slot(Provider provider) {
    return Slot{
        .read = [provider](const SecretStore& store) { return store.get(provider); },
        .write = [provider](SecretStore& store, std::string_view key) { return store.set(provider, key); },
        .erase = [provider](SecretStore& store) { return store.clear(provider); },
    };
}

Slot proxy_slot() {
    return Slot{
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

Result<std::optional<std::string>> KeyringWithFileStore::read(const Slot& slot) const {
    std::lock_guard lock(mutex_);
    const bool usable = keyring_usable();
    if (usable) {
        auto in_keyring = slot.read(*keyring_);
        if (in_keyring && *in_keyring) return in_keyring;
        // An unreadable keyring is no reason to give up: the file may hold
        // the secret.
        if (!in_keyring) return slot.read(*file_);
    }
    auto in_file = slot.read(*file_);
    if (!usable || !in_file || !*in_file) return in_file;
    // The keyring works and lacks it: move it there. The file entry goes only
    // after the keyring has it; when the keyring refuses, it stays where it is.
    if (slot.write(*keyring_, **in_file)) (void)slot.erase(*file_);
    return in_file;
}

Result<void> KeyringWithFileStore::write(const Slot& slot, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (keyring_usable() && slot.write(*keyring_, secret)) {
        // An older copy there would come back whenever the keyring is away.
        (void)slot.erase(*file_);
        return {};
    }
    TRY(slot.write(*file_, secret));
    // An older secret left in the keyring would be read before this one.
    if (keyring_answered_) (void)slot.erase(*keyring_);
    return {};
}

Result<void> KeyringWithFileStore::erase(const Slot& slot) {
    std::lock_guard lock(mutex_);
    bool kept_in_keyring = false;
    if (keyring_usable() && !slot.erase(*keyring_)) {
        // A refusal only matters when the keyring still holds the secret.
        auto left = slot.read(*keyring_);
        kept_in_keyring = left && *left;
    }
    TRY(slot.erase(*file_));
    if (kept_in_keyring) return fail(key_store_error(kWrite));
    return {};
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
