#include "shell/assets/asset_allow_list.h"

#include "core/files/atomic.h"

namespace tolvarin::shell {

namespace {

constexpr std::string_view kAssetPrefix = "asset://localhost/";
// Pages show screenshots and the like, never whole recordings.
constexpr std::uint64_t kMaxAssetBytes = 64 * 1024 * 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::filesystem::path> canonical_file(const std::filesystem::path& file) {
    std::error_code ec;
    if (!file.is_absolute()) return std::nullopt;
    auto canonical = std::filesystem::canonical(file, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec)) return std::nullopt;
    return canonical;
}

}  // namespace

bool AssetAllowList::allow(const std::filesystem::path& file) {
    auto canonical = canonical_file(file);
    if (!canonical) return false;
    files_.with_locked([&](std::set<std::filesystem::path>& files) { return files.insert(*canonical).second; });
    return true;
}

bool AssetAllowList::allowed(const std::filesystem::path& file) const {
    return files_.with_locked([&](const auto& files) { return files.contains(file); });
}

Result<std::string> AssetAllowList::read(const std::filesystem::path& file) const {
    auto refused = [&] { return fail(AppError::io("asset not allowed: " + file.string())); };
    // The request names the canonical file; anything that resolves elsewhere
    // now (a folder or a link changed since) is not what was allowed.
    auto canonical = canonical_file(file);
    if (!canonical || *canonical != file || !allowed(file)) return refused();
    // A folder on the way may still be swapped for a link before the open:
    // the opened file must lie where the allowed one does.
    auto opened = atomic::open_regular_under(file, file.parent_path());
    if (!opened) return refused();
    if (static_cast<std::uint64_t>(opened->metadata.st_size) > kMaxAssetBytes) return refused();
    auto bytes = atomic::read_up_to(opened->fd.get(), kMaxAssetBytes,
                                    static_cast<std::uint64_t>(opened->metadata.st_size));
    if (!bytes) return refused();
    return bytes;
}

std::filesystem::path asset_path_of(std::string_view uri) {
    if (!uri.starts_with(kAssetPrefix)) return {};
    std::string_view rest = uri.substr(kAssetPrefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size()) return {};
            int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
            if (hi < 0 || lo < 0) return {};
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
    return std::filesystem::path(path);
}

}  // namespace tolvarin::shell
