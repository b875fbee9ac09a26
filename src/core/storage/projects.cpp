/*
 * Finds, creates and renames project folders directly under a library root, with the directory
 * itself as the only record: nothing is cached, so a call that needs the entries reads them
 * afresh. Listing goes from the raw entry names through a per-entry check to a sort by time.
 * Lookup, creation and renaming instead share one search for entries whose match key equals that
 * of the wanted name. Creation and renaming run that search before they touch the disk, because
 * the file system may hold "Inbox" and "inbox" side by side.
 */
#include "core/storage/projects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <ranges>

#include "core/storage/library_root.h"
#include "core/storage/project_names.h"
#include "core/text/unicode.h"

namespace tolvarin::storage {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// An open listing of a folder; no handle when the folder does not exist.
Result<DirHandle> open_listing(const std::filesystem::path& root) {
    DirHandle dir(::opendir(root.c_str()));
    // An absent folder gives success with a null handle, so callers test the handle before reading
    // from it. Other failures, such as a denied permission, become errors.
    if (!dir && errno != ENOENT) return fail(AppError::from_errno(errno));
    return dir;
}

// The entry names of the listing in the file system's order, without "."
// and "..". A read error ends the listing early.
std::vector<std::string> entry_names(DIR* dir) {
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Copied because the next readdir may overwrite the entry it came from.
        names.emplace_back(name);
    }
    return names;
}

// Uses lstat, so a dangling link still counts as an entry that occupies the name.
bool exists_no_follow(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_real_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::chrono::nanoseconds since_epoch(const statx_timestamp& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A project folder of the listing with its time, or nothing when the entry
// is no project: a link, a file, a name that is not UTF-8 or breaks the rules.
std::optional<ProjectFolder> project_folder(int dir_fd, const std::string& name) {
    struct statx stx {};
    if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &stx) != 0) {
        return std::nullopt;
    }
    // The mode means something only when the kernel reports that it filled in the type.
    if (!(stx.stx_mask & STATX_TYPE) || !S_ISDIR(stx.stx_mode)) return std::nullopt;
    if (!text::is_valid_utf8(name) || !validate_project_name(name)) return std::nullopt;

    // Keeps the spelling found on disk, not the composed form that validation returns, since paths
    // are built from this name.
    ProjectFolder folder{name, std::nullopt};
    // Not every file system records a birth time; the kernel says which
    // fields it filled in.
    if (stx.stx_mask & STATX_BTIME) folder.time = since_epoch(stx.stx_btime);
    else if (stx.stx_mask & STATX_MTIME) folder.time = since_epoch(stx.stx_mtime);
    return folder;
}

}  // namespace

// Lower-cases each name once up front instead of in every comparison. The folders are moved out
// and back, so the vector holds the same elements in a new order.
void sort_projects(std::vector<ProjectFolder>& folders) {
    struct Keyed {
        std::string lower;
        ProjectFolder folder;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(folders.size());
    for (ProjectFolder& f : folders) keyed.push_back({text::to_lower(f.name), std::move(f)});

    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
        const auto& ta = a.folder.time;
        const auto& tb = b.folder.time;
        // Times decide only when both are known and differ. With times 20, 10 and none, the order
        // is 20, 10, none; two equal times or two missing ones fall through to the names.
        if (ta && tb && *ta != *tb) return *ta > *tb;
        if (ta.has_value() != tb.has_value()) return ta.has_value();
        return a.lower < b.lower;
    });

    folders.clear();
    for (Keyed& k : keyed) folders.push_back(std::move(k.folder));
}

Result<std::vector<std::string>> list_projects(const std::filesystem::path& root) {
    const DirHandle dir = TRY(open_listing(root));
    if (!dir) return std::vector<std::string>{};

    std::vector<ProjectFolder> folders;
    for (const std::string& name : entry_names(dir.get())) {
        // The descriptor belongs to the listing, which must stay open until the last entry is
        // checked.
        if (auto folder = project_folder(::dirfd(dir.get()), name)) folders.push_back(std::move(*folder));
    }
    sort_projects(folders);

    std::vector<std::string> names;
    names.reserve(folders.size());
    for (ProjectFolder& f : folders) names.push_back(std::move(f.name));
    return names;
}

Result<std::vector<std::string>> matching_entries(const std::filesystem::path& root, std::string_view name) {
    const DirHandle dir = TRY(open_listing(root));
    if (!dir) return std::vector<std::string>{};

    const std::string key = match_key(name);
    std::vector<std::string> matches;
    for (std::string& entry : entry_names(dir.get())) {
        if (text::is_valid_utf8(entry) && match_key(entry) == key) matches.push_back(std::move(entry));
    }
    // Covers names the listing cannot match, such as ones that are not UTF-8.
    if (matches.empty() && exists_no_follow(root / name)) matches.emplace_back(name);
    return matches;
}

Result<std::string> resolve_project(const std::filesystem::path& root, std::string_view name) {
    TRY(validate_project_name(name));
    const std::vector<std::string> matches = TRY(matching_entries(root, name));
    // The name must also be among the listed entries: where the file system ignores case, "inbox"
    // would open "Inbox" although the folder is spelled differently.
    if (is_real_folder(root / name) && std::ranges::find(matches, name) != matches.end()) return std::string(name);
    for (const std::string& entry : matches) {
        // Answers the spelling on disk and passes over files and links that match the name.
        if (is_real_folder(root / entry) && validate_project_name(entry)) return entry;
    }
    return fail(AppError(AppError::Kind::ProjectNotFound, std::string(name)));
}

Result<void> create_project(const std::filesystem::path& root, std::string_view typed) {
    const std::string name = TRY(validate_project_name(typed));
    TRY(require_root(root));
    const AppError exists(AppError::Kind::ProjectExists, name);
    // Entries of any kind count, so a plain file "Inbox" blocks a new project "inbox".
    if (!TRY(matching_entries(root, name)).empty()) return fail(exists);
    const std::filesystem::path folder = root / name;
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // Something else may have taken the name since the search; that gets the same answer.
        if (errno == EEXIST) return fail(exists);
        return fail(AppError::from_errno(errno));
    }
    return {};
}

Result<void> rename_project(const std::filesystem::path& root, std::string_view old_name, std::string_view typed) {
    const std::string new_name = TRY(validate_project_name(typed));
    if (old_name == new_name) return {};
    for (const std::string& entry : TRY(matching_entries(root, new_name))) {
        // The folder being renamed may match its own new name: for "inbox" to "Inbox" the search
        // finds "inbox", which equals the old name and does not block.
        if (entry != old_name) return fail(AppError(AppError::Kind::ProjectExists, new_name));
    }
    const std::filesystem::path from = root / old_name;
    const std::filesystem::path to = root / new_name;
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(AppError::from_errno(errno));
    return {};
}

}  // namespace tolvarin::storage
