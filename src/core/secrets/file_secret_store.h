#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// The key store's file name in the application data folder.
inline constexpr std::string_view kKeysFileName = "keys.json";

// The secrets in one small JSON file (mode 0600 in a folder created with mode
// 0700). Nothing is kept in memory: every operation reads the file afresh, so
// an edit from outside is seen at once. A change over a damaged file writes
// it afresh and keeps the damaged one beside it ("keys.json.corrupt").
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path path);

    Result<std::optional<std::string>> get(Provider provider) const override;
    Result<void> set(Provider provider, std::string_view key) override;
    Result<void> clear(Provider provider) override;
    Result<std::optional<std::string>> proxy_password() const override;
    Result<void> set_proxy_password(std::optional<std::string_view> password) override;
    // A file has no lock.
    Result<void> unlock() const override { return {}; }

    // The members by name, for a store that keeps more in the file than the
    // operations above read: the text stored under `name` as it is, an
    // empty one too; nothing when there is no such member.
    Result<std::optional<std::string>> member(std::string_view name) const;
    // Stores `text` under `name`; nothing is written when it is there already.
    Result<void> set_member(std::string_view name, std::string_view text);
    // Nothing is written when there is no such member.
    Result<void> remove(std::string_view name);

private:
    // Members by name; std::map keeps them in the byte order they are written in.
    using Members = std::map<std::string, std::string, std::less<>>;

    // What a change starts from: the members, or none over a damaged file.
    struct Loaded {
        Members members;
        bool over_damaged = false;
    };

    Result<Members> load() const;
    Result<Loaded> load_for_change() const;
    // Keeps the damaged file under a name of its own beside the new one.
    Result<void> keep_damaged() const;
    Result<void> save(const Members& members, bool over_damaged) const;
    Result<void> remove_member(std::string_view name);
    // Inserts or replaces; nothing is written when the text is there already.
    Result<void> store_member(std::string_view name, std::string_view text);

    std::filesystem::path path_;
    mutable std::mutex mutex_;  // one operation at a time, so a read-modify-write never loses a change
};

}  // namespace tolvarin::secrets
