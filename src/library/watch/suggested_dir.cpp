/*
 * Tries fixed folders under the home folder in order and builds the suggestion from the first
 * match.
 */
#include "library/watch/suggested_dir.h"

#include <array>
#include <system_error>

namespace tolvarin::watch {

std::optional<std::filesystem::path> suggested_dir(const std::filesystem::path& home) {
    static constexpr std::array<std::string_view, 2> kCloudDrives{
        "Library/Mobile Documents/com~apple~CloudDocs",
        "iCloudDrive",
    };
    for (std::string_view drive : kCloudDrives) {
        const std::filesystem::path folder = home / drive;
        std::error_code ec;
        // ec is not read, because a missing folder or a failed look-up does not have the type
        // directory either.
        if (std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::directory) {
            return folder / kSuggestedFolderName;
        }
    }
    return std::nullopt;
}

}  // namespace tolvarin::watch
