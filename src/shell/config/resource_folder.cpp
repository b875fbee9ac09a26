/*
 * Tries the two possible resource folders in turn, the one beside the program first.
 */
#include "shell/config/resource_folder.h"

#include <system_error>

namespace tolvarin::shell {

std::optional<std::filesystem::path> resource_folder_for(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate : {folder / "resources", folder.parent_path() / "share" / "tolvarin"}) {
        // With an error_code a failing lookup does not throw; the candidate just counts as absent.
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tolvarin::shell
