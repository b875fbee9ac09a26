#include "pipeline/templates/legacy_templates.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "pipeline/templates/template_layers.h"

namespace tolvarin::templates {

Result<bool> migrate_legacy(const std::filesystem::path& root) {
    const std::filesystem::path legacy = root / "templates";
    const std::filesystem::path current = root / kFolderName;
    struct stat st {};
    if (::lstat(legacy.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (::lstat(current.c_str(), &st) == 0) return false;
    // A plain rename would replace an empty .templates that a seeder created
    // since the look above; NOREPLACE leaves it and the old folder alone.
    if (::renameat2(AT_FDCWD, legacy.c_str(), AT_FDCWD, current.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL) return fail(AppError::from_errno(errno));
    // The file system cannot refuse to replace; rename as before.
    if (::rename(legacy.c_str(), current.c_str()) != 0) return fail(AppError::from_errno(errno));
    return true;
}

}  // namespace tolvarin::templates
