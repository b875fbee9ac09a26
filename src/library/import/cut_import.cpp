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

bool remove_cut_import(const fs::path& folder) {
    auto opened = atomic::Folder::open(folder);
    if (!opened) return false;
    const std::string importing(kImportingName);
    const std::string finishing = recording::encoder::finishing_path(importing).string();
    std::vector<std::string> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(opened->via(), ec), end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if ((name != importing && name != finishing) || !atomic::is_regular_at(*opened, name)) return false;
        leftovers.push_back(name);
    }
    if (ec || leftovers.empty()) return false;
    for (const std::string& name : leftovers) {
        if (::unlinkat(opened->fd(), name.c_str(), 0) != 0 && errno != ENOENT) return false;
    }
    // Fails, and keeps the folder, when something came into it meanwhile.
    return ::rmdir(folder.c_str()) == 0;
}

}  // namespace tolvarin::import
