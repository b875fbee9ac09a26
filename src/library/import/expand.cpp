/*
 * Flattens picked files and folders into one list of importable files. A regular file is judged by
 * its extension here and a folder is handed to watch::audio_files; both feed one add step that
 * drops repeats.
 */
#include "library/import/expand.h"

#include <algorithm>
#include <system_error>

#include "library/import/audio_names.h"
#include "library/watch/audio_files.h"

namespace tolvarin::import {

namespace fs = std::filesystem;

std::vector<fs::path> expand(const std::vector<std::string>& paths) {
    std::vector<fs::path> out;
    auto add = [&out](const fs::path& path) {
        // Compares paths without asking the disk, so "a.mp3" and "./a.mp3" both stay.
        if (std::ranges::find(out, path) == out.end()) out.push_back(path);
    };
    for (const std::string& given : paths) {
        const fs::path path(given);
        std::error_code ec;
        // Does not follow a link, which therefore matches neither type below.
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec) continue;
        if (status.type() == fs::file_type::regular) {
            if (audio_ext(path)) add(path);
        } else if (status.type() == fs::file_type::directory) {
            for (const fs::path& file : watch::audio_files(path)) add(file);
        }
    }
    return out;
}

}  // namespace tolvarin::import
