#include "library/watch/project_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/files/folder.h"
#include "core/storage/project_names.h"
#include "core/text/unicode.h"
#include "library/watch/audio_files.h"

namespace tolvarin::watch {
namespace {

namespace fs = std::filesystem;

// The UTF-8 names of the folder's entries of any kind; other names are
// passed over, and a read error ends the listing early.
std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().native();
        if (text::is_valid_utf8(name)) names.push_back(std::move(name));
    }
    return names;
}

bool any_match(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::any_of(names, [&](const std::string& n) { return storage::names_match(n, name); });
}

// Only names that pass the project rules become folders, so a name can never
// reach outside the watched folder.
bool usable(std::string_view name) { return name != kImportedFolder && storage::validate_project_name(name).has_value(); }

// The subfolder of the project: the one of exactly that name, else the first
// real folder whose name matches it ignoring case. "Imported" is the archive
// of imported files and never counts.
std::optional<std::string> project_subfolder(const fs::path& watch_dir, const std::vector<std::string>& names,
                                             std::string_view project) {
    if (project != kImportedFolder && atomic::Folder::is_real(watch_dir / project)) return std::string(project);
    for (const std::string& name : names) {
        if (name != kImportedFolder && storage::names_match(name, project) && atomic::Folder::is_real(watch_dir / name)) {
            return name;
        }
    }
    return std::nullopt;
}

bool nothing_at(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

void ensure_project_folders(const fs::path& watch_dir, const std::vector<std::string>& projects) {
    if (!atomic::Folder::is_real(watch_dir)) return;
    std::vector<std::string> names = entry_names(watch_dir);
    for (const std::string& project : projects) {
        if (!usable(project) || any_match(names, project)) continue;
        const fs::path folder = watch_dir / project;
        ::mkdir(folder.c_str(), 0777);
        names.push_back(project);
    }
}

void rename_project_folder(const fs::path& watch_dir, std::string_view old_name, std::string_view new_name) {
    if (!usable(new_name)) return;
    const std::vector<std::string> names = entry_names(watch_dir);
    const fs::path target = watch_dir / new_name;

    if (const std::optional<std::string> old_folder = project_subfolder(watch_dir, names, old_name)) {
        const fs::path from = watch_dir / *old_folder;
        if (audio_files(from).empty() && nothing_at(target)) {
            std::error_code ec;
            fs::rename(from, target, ec);
            return;
        }
    }
    // A folder that already stands for the new name (in another letter case)
    // serves it; a second one would only split the project's drop-off.
    if (any_match(names, new_name)) return;
    ::mkdir(target.c_str(), 0777);
}

}  // namespace tolvarin::watch
