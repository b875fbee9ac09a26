#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::test {

// A key store in memory with the real stores' rules: get trims and answers
// nothing for a stored text that is not a key, an empty proxy password counts
// as none. lock() makes it a keyring that loaded locked: what it holds reads
// as "locked" until unlock() is asked and the user's answer is to unlock.
class MemorySecretStore final : public secrets::SecretStore {
public:
    Result<std::optional<std::string>> get(Provider provider) const override {
        std::lock_guard lock(mutex_);
        const auto at = values_.find(std::string(provider_wire_name(provider)));
        if (at == values_.end()) return std::nullopt;
        if (locked_) return fail(secrets::key_store_error(secrets::kLocked));
        auto key = secrets::validate_key(at->second);
        if (!key) return std::nullopt;
        return *key;
    }
    Result<void> set(Provider provider, std::string_view key) override {
        std::lock_guard lock(mutex_);
        values_[std::string(provider_wire_name(provider))] = std::string(key);
        return {};
    }
    Result<void> clear(Provider provider) override {
        std::lock_guard lock(mutex_);
        values_.erase(std::string(provider_wire_name(provider)));
        return {};
    }
    Result<std::optional<std::string>> proxy_password() const override {
        std::lock_guard lock(mutex_);
        const auto at = values_.find(std::string(secrets::kProxyPasswordName));
        if (at == values_.end() || at->second.empty()) return std::nullopt;
        if (locked_) return fail(secrets::key_store_error(secrets::kLocked));
        return at->second;
    }
    Result<void> set_proxy_password(std::optional<std::string_view> password) override {
        std::lock_guard lock(mutex_);
        if (!password || password->empty()) {
            values_.erase(std::string(secrets::kProxyPasswordName));
        } else {
            values_[std::string(secrets::kProxyPasswordName)] = std::string(*password);
        }
        return {};
    }
    Result<void> unlock() const override {
        std::lock_guard lock(mutex_);
        ++unlocks_asked_;
        if (locked_ && !unlocks_when_asked_) {
            dismissed_ = true;
            return fail(secrets::key_store_error(secrets::kLocked));
        }
        locked_ = false;
        return {};
    }
    bool unlock_dismissed() const override {
        std::lock_guard lock(mutex_);
        return dismissed_;
    }

    // Locks what is stored; `unlocks_when_asked` is the user's answer to
    // every unlock() from now on.
    void lock(bool unlocks_when_asked) {
        std::lock_guard lock(mutex_);
        locked_ = true;
        unlocks_when_asked_ = unlocks_when_asked;
    }
    int unlocks_asked() const {
        std::lock_guard lock(mutex_);
        return unlocks_asked_;
    }
    // Another program, or the user in the keyring's own window, unlocks it:
    // nothing of ours asked.
    void unlock_elsewhere() {
        std::lock_guard lock(mutex_);
        locked_ = false;
    }
    // The user's answer to every unlock() from now on.
    void answer_unlocks(bool unlock) {
        std::lock_guard lock(mutex_);
        unlocks_when_asked_ = unlock;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;  // guarded by mutex_
    mutable bool locked_ = false;                // guarded by mutex_
    bool unlocks_when_asked_ = false;            // guarded by mutex_
    mutable int unlocks_asked_ = 0;              // guarded by mutex_
    mutable bool dismissed_ = false;             // guarded by mutex_
};

}  // namespace tolvarin::test
