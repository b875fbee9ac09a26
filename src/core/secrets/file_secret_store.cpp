#include "core/secrets/file_secret_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/json/json.h"
#include "core/secrets/api_key.h"
#include "core/secrets/key_store_error.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Like create_directories, but every folder it creates is private to the
// owner from the start (not chmod'ed afterwards, which would leave a window).
// Folders that already exist keep their permissions.
bool create_private_folders(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), kFolderMode) == 0) continue;
        if (errno != EEXIST) return false;
        struct stat st {};
        if (::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

std::optional<std::string> encode(const json::Json& object) {
    try {
        // Strict: a key that is not UTF-8 must not be stored altered.
        return object.dump(2, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path path) : path_(std::move(path)) {}

Result<FileSecretStore::Members> FileSecretStore::load() const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        // ENOTDIR: a file stands where a folder of the path should be, so
        // there is no key file either.
        if (errno == ENOENT || errno == ENOTDIR) return Members{};
        return fail(key_store_error(kUnreadable));
    }
    auto bytes = atomic::read_regular_under(path_, atomic::kKeysJsonCap, std::nullopt);
    if (!bytes) return fail(key_store_error(kUnreadable));
    std::optional<json::Json> parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return fail(key_store_error(kCorrupt));
    Members members;
    for (const auto& [name, value] : parsed->items()) {
        if (!value.is_string()) return fail(key_store_error(kCorrupt));
        members.emplace(name, value.get<std::string>());
    }
    return members;
}

// A change starts afresh over a corrupt file (the save replaces it), but never
// over one that exists and cannot be read: that would drop the other secrets
// in it.
Result<FileSecretStore::Members> FileSecretStore::load_for_change() const {
    auto members = load();
    if (!members && members.error().text() == kCorrupt) return Members{};
    return members;
}

Result<void> FileSecretStore::save(const Members& members) const {
    const fs::path folder = path_.parent_path();
    if (folder.empty() || !create_private_folders(folder)) return fail(key_store_error(kNoFolder));
    json::Json object = json::Json::object();
    for (const auto& [name, value] : members) object[name] = value;
    const std::optional<std::string> bytes = encode(object);
    if (!bytes) return fail(key_store_error(kEncode));
    if (!atomic::write_atomic_mode(path_, *bytes, kFileMode)) return fail(key_store_error(kWrite));
    return {};
}

Result<void> FileSecretStore::remove_member(std::string_view name) {
    Members members = TRY(load_for_change());
    const auto at = members.find(name);
    if (at == members.end()) return {};
    members.erase(at);
    return save(members);
}

Result<void> FileSecretStore::store_member(std::string_view name, std::string_view text) {
    Members members = TRY(load_for_change());
    auto [at, inserted] = members.try_emplace(std::string(name), text);
    if (!inserted) {
        if (at->second == text) return {};
        at->second = std::string(text);
    }
    return save(members);
}

Result<std::optional<std::string>> FileSecretStore::get(Provider provider) const {
    std::lock_guard lock(mutex_);
    const Members members = TRY(load());
    const auto at = members.find(provider_wire_name(provider));
    if (at == members.end()) return std::nullopt;
    auto key = validate_key(at->second);
    if (!key) return std::nullopt;
    return std::move(*key);
}

Result<void> FileSecretStore::set(Provider provider, std::string_view key) {
    std::lock_guard lock(mutex_);
    Members members = TRY(load_for_change());
    members.insert_or_assign(std::string(provider_wire_name(provider)), std::string(key));
    return save(members);
}

Result<void> FileSecretStore::clear(Provider provider) {
    std::lock_guard lock(mutex_);
    return remove_member(provider_wire_name(provider));
}

Result<std::optional<std::string>> FileSecretStore::proxy_password() const {
    std::lock_guard lock(mutex_);
    const Members members = TRY(load());
    const auto at = members.find(kProxyPasswordName);
    if (at == members.end() || at->second.empty()) return std::nullopt;
    return at->second;
}

Result<void> FileSecretStore::set_proxy_password(std::optional<std::string_view> password) {
    std::lock_guard lock(mutex_);
    if (!password || password->empty()) return remove_member(kProxyPasswordName);
    return store_member(kProxyPasswordName, *password);
}

Result<std::optional<std::string>> FileSecretStore::member(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const Members members = TRY(load());
    const auto at = members.find(name);
    if (at == members.end()) return std::nullopt;
    return at->second;
}

Result<void> FileSecretStore::set_member(std::string_view name, std::string_view text) {
    std::lock_guard lock(mutex_);
    return store_member(name, text);
}

Result<void> FileSecretStore::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    return remove_member(name);
}

}  // namespace tolvarin::secrets
