#include "core/storage/library_root.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>

#include "core/storage/make_folders.h"

namespace tolvarin::storage {

namespace {

// Top folders of the system, below which no library or watched folder goes.
constexpr std::array<std::string_view, 10> kSystemFolders{"etc", "usr", "proc", "sys", "dev",
                                                          "boot", "var", "bin", "sbin", "run"};
// Where removable drives are mounted; allowed although /run is the system's.
constexpr std::array<std::string_view, 3> kRemovableMedia{"/run/media", "/media", "/mnt"};

// Whether `path` is `base` or lies inside it, name by name, so "/home/ann"
// does not hold "/home/anna". Both are resolved paths.
bool within(const std::filesystem::path& path, const std::filesystem::path& base) {
    return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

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

std::optional<std::string_view> refused_folder(const std::filesystem::path& folder,
                                               const std::optional<std::filesystem::path>& home) {
    if (!folder.is_absolute()) return std::nullopt;
    const std::filesystem::path chosen = canonical_lenient(folder);
    const std::optional<std::filesystem::path> own =
        home && home->is_absolute() ? std::optional(canonical_lenient(*home)) : std::nullopt;
    if (chosen == chosen.root_path() || (own && within(*own, chosen))) return kRootHoldsHome;

    // Inside home it is the user's own even where home lies in a system
    // folder (/var/home on some systems); removable media likewise.
    if (own && *own != own->root_path() && within(chosen, *own)) return std::nullopt;
    for (std::string_view media : kRemovableMedia) {
        if (within(chosen, canonical_lenient(std::filesystem::path(media)))) return std::nullopt;
    }
    const std::string top = std::next(chosen.begin())->string();
    const bool system = top.starts_with("lib") || std::ranges::find(kSystemFolders, top) != kSystemFolders.end();
    if (system) return kSystemFolder;
    return std::nullopt;
}

Result<void> check_root_choice(const std::filesystem::path& root, const std::optional<std::filesystem::path>& home) {
    if (const auto why = refused_folder(root, home)) return fail(AppError(AppError::Kind::InvalidRoot, std::string(*why)));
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
