/*
 * Walks the library's projects and their recording folders and sorts out what an earlier run left
 * unfinished. A folder with a regular partial file is reported as interrupted; any other is
 * offered to remove_cut_import. What cannot be opened is skipped, so the result may be incomplete
 * but is never an error.
 */
#include "app/left_over.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/files/folder.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/import/cut_import.h"
#include "recording/recorder/recorder.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

// The names in an opened folder, listed through the folder itself.
std::vector<std::string> names_in(const atomic::Folder& folder) {
    // Collected in full before use, because look_over removes folders while it goes through the
    // names. An error partway keeps the names read so far.
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder.via(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().native());
    return names;
}

}  // namespace

LeftOver look_over(const fs::path& root, const std::function<void(const fs::path&)>& project_opened) {
    LeftOver found;
    auto library = atomic::Folder::open_below(root, {});
    if (!library) return found;
    for (const std::string& project_name : names_in(*library)) {
        auto project = atomic::Folder::open_below(library->via(), {project_name});
        if (!project) continue;
        const fs::path project_path = root / project_name;
        if (project_opened) project_opened(project_path);
        for (const std::string& name : names_in(*project)) {
            if (!storage::parse_folder(text::lossy_utf8(name))) continue;
            auto folder = atomic::Folder::open_below(project->via(), {name});
            if (!folder) continue;
            const auto partial = atomic::stat_at(*folder, recording::recorder::kPartialName);
            // Tested first, so that a folder holding an interrupted recording is not handed to
            // remove_cut_import.
            if (partial && S_ISREG(partial->st_mode)) {
                found.interrupted.push_back(project_path / name);
            } else if (import::remove_cut_import(*project, name)) {
                found.cleared = true;
            }
        }
    }
    return found;
}

}  // namespace tolvarin
