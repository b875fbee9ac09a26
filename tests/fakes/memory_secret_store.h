#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/api_key.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::test {

// A key store in memory with the real stores' rules: get trims and answers
// nothing for a stored text that is not a key, an empty proxy password counts
// as none.
class MemorySecretStore final : public secrets::SecretStore {
public:
    Result<std::optional<std::string>> get(Provider provider) const override {
        std::lock_guard lock(mutex_);
        const auto at = values_.find(std::string(provider_wire_name(provider)));
        if (at == values_.end()) return std::nullopt;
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

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;  // guarded by mutex_
};

}  // namespace tolvarin::test
