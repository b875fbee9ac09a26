#include "core/storage/library_root.h"

#include <sys/stat.h>

#include <ranges>
#include <system_error>
#include <vector>

#include "core/storage/make_folders.h"

namespace tolvarin::storage {

namespace {

bool exists_no_follow(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// "a/b/" and "a/b/." name the same folder as "a/b".
std::filesystem::path without_trailing_dots(std::filesystem::path p) {
    while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
        p = p.parent_path();
    }
    return p;
}

}  // namespace

Result<std::filesystem::path> validate_root(const std::filesystem::path& root) {
    if (!root.is_absolute()) return fail(AppError(AppError::Kind::InvalidRoot, "Root must be an absolute path"));
    TRY(create_dir_all(root));
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(root, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    return plain_path(std::move(resolved));
}

std::filesystem::path plain_path(std::filesystem::path path) { return path; }

std::filesystem::path canonical_lenient(const std::filesystem::path& path) {
    std::filesystem::path existing = path;
    std::vector<std::filesystem::path> missing;
    while (!exists_no_follow(existing)) {
        const std::filesystem::path trimmed = without_trailing_dots(existing);
        const std::filesystem::path name = trimmed.filename();
        if (name.empty() || name == ".." || !trimmed.has_parent_path()) return path;
        missing.push_back(name);
        existing = trimmed.parent_path();
    }
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(existing, ec);
    std::filesystem::path out = ec ? existing : plain_path(std::move(resolved));
    for (const std::filesystem::path& name : std::views::reverse(missing)) out /= name;
    return out;
}

}  // namespace tolvarin::storage
