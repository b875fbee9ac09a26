#include "core/storage/library_root.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/storage/make_folders.h"

namespace tolvarin::storage {

namespace {

// Top folders of the system, below which no library or watched folder goes.
// Only the real library folders count among the lib* names: /library or
// /lib-data are somebody's own.
constexpr std::array<std::string_view, 15> kSystemFolders{
    "etc", "usr", "proc", "sys", "dev", "boot", "var", "bin", "sbin", "run",
    "lib", "lib32", "lib64", "libx32", "libexec"};
// Folders whose every subfolder is a drive, a network share, somebody's home
// or another program's files; "*" stands for any one name. /run/media holds
// one folder per user, which holds that user's drives. Which folders in
// /home are homes the password database tells.
constexpr std::array<std::string_view, 9> kSharedParents{
    "/home", "/mnt", "/media", "/run/media", "/run/media/*", "/srv", "/opt", "/tmp", "/run/user/*/gvfs"};
// Where drives and network shares are mounted; allowed below although /run
// is the system's.
constexpr std::array<std::string_view, 4> kMountPlaces{"/run/media", "/media", "/mnt", "/run/user/*/gvfs"};

// Whether the resolved `path` is the place `pattern` names, or with `below`
// also lies inside it. The pattern's part before any "*" is resolved first,
// as on systems where /mnt or /home is a link into /var.
bool at_place(const std::filesystem::path& path, std::string_view pattern, bool below) {
    const std::size_t star = pattern.find('*');
    std::filesystem::path place = canonical_lenient(std::filesystem::path(pattern.substr(0, star)));
    if (star != std::string_view::npos) place /= std::filesystem::path(pattern.substr(star));
    auto p = path.begin();
    for (const std::filesystem::path& name : place) {
        if (name.empty()) continue;
        if (p == path.end() || (name != "*" && *p != name)) return false;
        ++p;
    }
    return below || p == path.end();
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

// udisks2 mounts a user's drives in a folder of that user's in /media on
// Debian, as it does in /run/media elsewhere. /media also holds drives
// mounted straight in it (/media/usb, /media/cdrom), which stay allowed, so
// only a folder named for an account of this system counts.
bool users_drive_folder(const std::filesystem::path& path, const std::vector<UserAccount>& accounts) {
    if (!path.has_parent_path() || !at_place(path.parent_path(), "/media", false)) return false;
    const std::string name = path.filename().string();
    return std::ranges::any_of(accounts, [&](const UserAccount& a) { return a.name == name; });
}

// Whether the resolved `path` is the home of an account or lies above one.
// A system account's home of "/" or a path that does not exist takes
// nothing more than that path itself.
bool holds_a_home(const std::filesystem::path& path, const std::vector<UserAccount>& accounts) {
    return std::ranges::any_of(accounts, [&](const UserAccount& a) {
        return a.home.is_absolute() && lies_within(canonical_lenient(a.home), path);
    });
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

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

std::optional<std::string_view> refused_folder(const std::filesystem::path& folder, const OwnFolders& own) {
    if (!folder.is_absolute()) return std::nullopt;
    const std::filesystem::path chosen = canonical_lenient(folder);
    const std::optional<std::filesystem::path> home =
        own.home && own.home->is_absolute() ? std::optional(canonical_lenient(*own.home)) : std::nullopt;
    if (chosen == chosen.root_path() || (home && lies_within(*home, chosen))) return kRootHoldsHome;

    const bool temp = own.temp && own.temp->is_absolute() && chosen == canonical_lenient(*own.temp);
    if (temp || users_drive_folder(chosen, own.accounts) ||
        std::ranges::any_of(kSharedParents, [&](std::string_view p) { return at_place(chosen, p, false); })) {
        return kSharedParent;
    }
    // Inside home it is the user's own even where home lies in a system
    // folder (/var/home on some systems); drives and shares likewise.
    if (home && *home != home->root_path() && lies_within(chosen, *home)) return std::nullopt;
    const bool mounted =
        std::ranges::any_of(kMountPlaces, [&](std::string_view p) { return at_place(chosen, p, true); });
    const std::string top = std::next(chosen.begin())->string();
    if (!mounted && std::ranges::find(kSystemFolders, top) != kSystemFolders.end()) return kSystemFolder;
    // Another account's home, where it lies, as /home is for the homes in it.
    if (holds_a_home(chosen, own.accounts)) return kSharedParent;
    return std::nullopt;
}

Result<void> check_root_choice(const std::filesystem::path& root, const OwnFolders& own) {
    if (const auto why = refused_folder(root, own)) return fail(AppError(AppError::Kind::InvalidRoot, std::string(*why)));
    return {};
}

Result<std::filesystem::path> check_watch_choice(const std::filesystem::path& folder,
                                                 const std::filesystem::path& root, const OwnFolders& own) {
    if (!folder.is_absolute()) return fail(AppError::io(std::string(kWatchNotAbsolute)));
    // The watcher imports, and moves, every audio file it finds there and in
    // the subfolders named like projects.
    if (const auto why = refused_folder(folder, own)) return fail(AppError::io(std::string(*why)));
    // Both resolved, so a link that leads into the library is caught too.
    std::filesystem::path resolved = canonical_lenient(folder);
    const std::filesystem::path library = canonical_lenient(root);
    if (lies_within(resolved, library) || lies_within(library, resolved)) {
        return fail(AppError::io(std::string(kWatchInsideRoot)));
    }
    return resolved;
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
