#include "library/watch/move_imported.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include "core/files/folder.h"
#include "library/watch/project_folders.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

namespace {

// Far more clashes than a person makes; the bound keeps a folder full of
// names from turning into an endless loop.
constexpr int kMaxClashes = 10'000;

fs::path numbered(const fs::path& name, int n) {
    std::string next = name.stem().string() + " " + std::to_string(n);
    if (name.has_extension()) next += name.extension().string();
    return next;
}

}  // namespace

Result<fs::path> move_imported(const fs::path& watch_dir, std::string_view project, const fs::path& file) {
    const fs::path name = file.filename();
    if (name.empty()) return std::unexpected(AppError::io("no file name"));
    // Imported and its project folder are made and entered without following
    // a link: a link put in their place would carry the user's files off to
    // wherever it points.
    const atomic::Folder folder = TRY(atomic::Folder::make_below(watch_dir, {kImportedFolder, project}));
    for (int n = 1; n <= kMaxClashes; ++n) {
        const fs::path target = n == 1 ? name : numbered(name, n);
        // The kernel refuses to replace a name that exists, so a file that
        // arrived after the look-up is never overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), folder.fd(), target.c_str(), RENAME_NOREPLACE) == 0) {
            return folder.path() / target;
        }
        if (errno != EEXIST) return std::unexpected(AppError::from_errno(errno));
    }
    return std::unexpected(AppError::from_errno(EEXIST));
}

}  // namespace tolvarin::watch
