/*
 * Finds the resource folder from the executable's location, first beside it and then in the share
 * folder next to "bin". resource_dir supplies this process's own path, and resource_dir_for does
 * the choosing.
 */
#include "core/platform/resource_dir.h"

#include <system_error>

#include "core/notices/notice_files.h"
#include "core/platform/app_folders.h"

namespace tolvarin::platform {
namespace {

namespace fs = std::filesystem;

bool is_dir(const fs::path& path) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing; it counts as
    // absent.
    return fs::is_directory(path, ec) && !ec;
}

}  // namespace

std::optional<fs::path> resource_dir_for(const fs::path& executable) {
    const fs::path exe_dir = executable.parent_path();
    if (exe_dir.empty()) return std::nullopt;
    if (is_dir(exe_dir / notices::kFolderName)) return exe_dir;
    if (exe_dir.filename() == "bin") {
        // For /usr/bin/app the prefix is /usr, so the candidate lies in /usr/share.
        fs::path shared = exe_dir.parent_path() / "share" / kAppFolderName;
        if (is_dir(shared)) return shared;
    }
    return std::nullopt;
}

std::optional<fs::path> resource_dir() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !executable.is_absolute()) return std::nullopt;
    return resource_dir_for(executable);
}

}  // namespace tolvarin::platform
