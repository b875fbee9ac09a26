#include "core/storage/make_folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace tolvarin::storage {

namespace {

bool is_folder(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<void> create_dir_all(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err != ENOENT) {
        if (is_folder(folder)) return {};
        return fail(AppError::from_errno(err));
    }
    // A parent is missing: create the chain, then try once more. Another
    // process may create the same folder in between, which is fine.
    const std::filesystem::path parent = folder.parent_path();
    if (parent == folder) return fail(AppError::from_errno(err));
    TRY(create_dir_all(parent));
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    err = errno;
    if (is_folder(folder)) return {};
    return fail(AppError::from_errno(err));
}

}  // namespace tolvarin::storage
