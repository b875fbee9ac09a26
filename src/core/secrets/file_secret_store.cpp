#include "core/secrets/file_secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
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
// Where a damaged file is kept when a change starts afresh: its name with
// this appended, then ".2" and on, up to this many.
constexpr std::string_view kDamagedSuffix = ".corrupt";
constexpr int kMaxDamagedNames = 100;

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

// A change starts afresh over a corrupt file (the save replaces it, keeping
// the damaged one beside it), but never over one that exists and cannot be
// read: that would drop the other secrets in it.
Result<FileSecretStore::Loaded> FileSecretStore::load_for_change() const {
    auto members = load();
    if (!members && members.error().text() == kCorrupt) return Loaded{{}, true};
    if (!members) return fail(members.error());
    return Loaded{std::move(*members), false};
}

Result<void> FileSecretStore::keep_damaged() const {
    // A second name for the damaged file, which the save then replaces
    // under its own: the text of other secrets in it stays on disk for the
    // user, and no name that holds an earlier one is taken over.
    for (int n = 1; n <= kMaxDamagedNames; ++n) {
        fs::path aside = path_;
        aside += kDamagedSuffix;
        if (n > 1) aside += "." + std::to_string(n);
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) return {};
        if (errno == ENOENT) return {};  // gone meanwhile: nothing to keep
        if (errno != EEXIST) break;
    }
    return fail(key_store_error(kWrite));
}

Result<void> FileSecretStore::save(const Members& members, bool over_damaged) const {
    const fs::path folder = path_.parent_path();
    if (folder.empty() || !create_private_folders(folder)) return fail(key_store_error(kNoFolder));
    json::Json object = json::Json::object();
    for (const auto& [name, value] : members) object[name] = value;
    const std::optional<std::string> bytes = encode(object);
    if (!bytes) return fail(key_store_error(kEncode));
    if (over_damaged) TRY(keep_damaged());
    if (!atomic::write_atomic_mode(path_, *bytes, kFileMode)) return fail(key_store_error(kWrite));
    return {};
}

Result<void> FileSecretStore::remove_member(std::string_view name) {
    Loaded loaded = TRY(load_for_change());
    const auto at = loaded.members.find(name);
    if (at == loaded.members.end()) return {};
    loaded.members.erase(at);
    return save(loaded.members, loaded.over_damaged);
}

Result<void> FileSecretStore::store_member(std::string_view name, std::string_view text) {
    Loaded loaded = TRY(load_for_change());
    auto [at, inserted] = loaded.members.try_emplace(std::string(name), text);
    if (!inserted) {
        if (at->second == text) return {};
        at->second = std::string(text);
    }
    return save(loaded.members, loaded.over_damaged);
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
    Loaded loaded = TRY(load_for_change());
    loaded.members.insert_or_assign(std::string(provider_wire_name(provider)), std::string(key));
    return save(loaded.members, loaded.over_damaged);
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
