/*
 * Keeps a folder's archived state as the presence of one marker file, which is_archived looks for
 * and set_archived creates or removes. The overload taking a path opens the folder and hands it to
 * the other.
 */
#include "core/storage/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files/atomic.h"
#include "core/json/json.h"

namespace tolvarin::archive {

bool is_archived(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat((folder / kFileName).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

Result<void> set_archived(const atomic::Folder& folder, bool archived, const LocalDateTime& now) {
    if (archived) {
        if (atomic::is_regular_at(folder, kFileName)) return {};
        json::Json j = json::Json::object();
        // Local time to the second, written without a zone offset.
        j["archivedAt"] = format_local(now, "%Y-%m-%dT%H:%M:%S");
        return atomic::write_atomic_at(folder, kFileName, json::dump_pretty(j), std::nullopt);
    }

    // A folder someone named like the marker is not ours to remove: unlinkat
    // refuses it (EISDIR) and it is left alone.
    if (::unlinkat(folder.fd(), std::string(kFileName).c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
        return fail(AppError::from_errno(errno));
    }
    // Also reached when there was no marker, so unarchiving twice succeeds.
    return {};
}

Result<void> set_archived(const std::filesystem::path& folder, bool archived, const LocalDateTime& now) {
    // The opened folder is a temporary that lives until the inner call has returned.
    return set_archived(TRY(atomic::Folder::open(folder)), archived, now);
}

}  // namespace tolvarin::archive
