/*
 * Deletes a project's recording folder when it holds nothing but the files of an unfinished
 * import. The whole folder is listed before the first unlink, so a single foreign entry leaves
 * everything in place. Only then do the files go, and the folder last, because it must be empty to
 * be removed.
 */
#include "library/import/cut_import.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/files/folder.h"
#include "library/import/import_file.h"
#include "recording/encoder/finish_fragmented.h"

namespace tolvarin::import {

namespace fs = std::filesystem;

bool remove_cut_import(const atomic::Folder& project, std::string_view name) {
    auto opened = atomic::Folder::open_below(project.via(), {name});
    if (!opened) return false;
    const std::string importing(kImportingName);
    const std::string finishing = recording::encoder::finishing_path(importing).string();
    std::vector<std::string> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(opened->via(), ec), end; it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if ((file != importing && file != finishing) || !atomic::is_regular_at(*opened, file)) return false;
        leftovers.push_back(file);
    }
    // A listing error also ends the loop, so ec has to be checked before the names gathered so far
    // are taken for the whole content.
    if (ec || leftovers.empty()) return false;
    for (const std::string& file : leftovers) {
        // A file already gone is as good as removed; any other error keeps the folder, though the
        // first file may have been deleted by then.
        if (::unlinkat(opened->fd(), file.c_str(), 0) != 0 && errno != ENOENT) return false;
    }
    // Fails, and keeps the folder, when something came into it meanwhile;
    // a link now under the name is not a folder to remove.
    return ::unlinkat(project.fd(), std::string(name).c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace tolvarin::import
