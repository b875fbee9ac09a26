/*
 * Works out from the folder layout alone which files wait and for which project. project_folders
 * picks the subfolders that count, and pending runs audio_files on the watched folder and on each
 * of them, so files lying deeper are not found. Nothing is remembered between calls.
 */
#include "library/watch/pending.h"

#include <algorithm>
#include <system_error>

#include "core/storage/project_names.h"
#include "core/text/unicode.h"
#include "library/watch/audio_files.h"
#include "library/watch/project_folders.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> project_folders(const fs::path& watch_dir) {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(watch_dir, ec);
    // A folder that cannot be opened sets ec before the first round, which gives an empty list.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!text::is_valid_utf8(name) || name == kImportedFolder || name.starts_with('.')) continue;
        std::error_code st_ec;
        if (it->symlink_status(st_ec).type() != fs::file_type::directory || st_ec) continue;
        if (!storage::validate_project_name(name)) continue;
        folders.push_back(it->path());
    }
    std::ranges::sort(folders);
    return folders;
}

}  // namespace

std::vector<PendingFile> pending(const fs::path& watch_dir) {
    std::vector<PendingFile> files;
    for (fs::path& path : audio_files(watch_dir)) files.push_back({std::move(path), std::string(kInboxProject)});
    for (const fs::path& folder : project_folders(watch_dir)) {
        // A file "Team/a.m4a" in the watched folder gets the project "Team".
        for (fs::path& path : audio_files(folder)) files.push_back({std::move(path), folder.filename().string()});
    }
    return files;
}

}  // namespace tolvarin::watch
