#include "core/storage/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/atomic.h"
#include "core/json/json.h"

namespace tolvarin::archive {

bool is_archived(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat((folder / kFileName).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

Result<void> set_archived(const std::filesystem::path& folder, bool archived, const LocalDateTime& now) {
    const std::filesystem::path marker = folder / kFileName;
    if (archived) {
        if (is_archived(folder)) return {};
        json::Json j = json::Json::object();
        j["archivedAt"] = format_local(now, "%Y-%m-%dT%H:%M:%S");
        return atomic::write_atomic_mode(marker, json::dump_pretty(j), std::nullopt);
    }

    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(AppError::from_errno(errno));
    }
    // Not ours to remove: a folder someone named like the marker.
    if (S_ISDIR(st.st_mode)) return {};
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return fail(AppError::from_errno(errno));
    return {};
}

}  // namespace tolvarin::archive
