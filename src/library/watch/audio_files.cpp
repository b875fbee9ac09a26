/*
 * Lists a single folder without going into subfolders; when reading breaks off, the files found so
 * far are still returned.
 */
#include "library/watch/audio_files.h"

#include <algorithm>
#include <system_error>

#include "library/import/audio_names.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

std::vector<fs::path> audio_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!import::is_audio_name(path)) continue;
        std::error_code st_ec;
        // symlink_status describes the link and not its target, so a link to an audio file is
        // passed over here.
        if (it->symlink_status(st_ec).type() != fs::file_type::regular || st_ec) continue;
        files.push_back(path);
    }
    // Within one folder this is the order of the names, bytewise.
    std::ranges::sort(files);
    return files;
}

}  // namespace tolvarin::watch
