#include "core/storage/library_root.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/storage/make_folders.h"

namespace tolvarin::storage {

namespace {

// `p` is a resolved folder, or a missing path, with one more name added.
// Only a symbolic link, or a path not yet made absolute, needs resolving.
std::filesystem::path resolved_if_there(std::filesystem::path p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return p;
    if (!S_ISLNK(st.st_mode) && p.is_absolute()) return p;
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(p, ec);
    return ec ? p : plain_path(std::move(resolved));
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

Result<void> check_root_choice(const std::filesystem::path& root, const std::optional<std::filesystem::path>& home) {
    if (!root.is_absolute()) return {};
    const std::filesystem::path chosen = canonical_lenient(root);
    const auto holds = [&](const std::filesystem::path& folder) {
        const std::filesystem::path resolved = canonical_lenient(folder);
        // Name by name, so "/home/ann" does not hold "/home/anna".
        return std::mismatch(chosen.begin(), chosen.end(), resolved.begin(), resolved.end()).first == chosen.end();
    };
    const bool refused = chosen == chosen.root_path() || (home && home->is_absolute() && holds(*home));
    if (refused) return fail(AppError(AppError::Kind::InvalidRoot, std::string(kRootHoldsHome)));
    return {};
}

std::filesystem::path plain_path(std::filesystem::path path) { return path; }

bool is_absent(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Result<void> require_root(const std::filesystem::path& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        if (errno == ENOENT) return fail(AppError(AppError::Kind::InvalidRoot, std::string(kRootMissing)));
        return fail(AppError::from_errno(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail(AppError::io(IoKind::NotADirectory));
    return {};
}

std::filesystem::path canonical_lenient(const std::filesystem::path& path) {
    std::filesystem::path out = path.root_path();
    for (const std::filesystem::path& name : path.relative_path()) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // What is left of `out` is resolved or missing, never a link
            // that ".." would leave by another way than its parent.
            if (out.has_relative_path() && out.filename() != "..") out = out.parent_path();
            else if (!out.has_root_directory()) out /= name;
            continue;
        }
        out = resolved_if_there(out / name);
    }
    return out;
}

}  // namespace tolvarin::storage
