#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/search/search_cache.h"

namespace tolvarin::search {

// The files of one recording folder, looked up relative to its project's
// open folder: a status call then walks two names instead of the whole path,
// which is most of what a search with a filled cache costs.
struct FolderFiles {
    int project_fd = -1;
    // The recording folder's name, and its full path for reading and as the
    // cache's key.
    std::string folder;
    std::string dir;

    // The full path of a file of the folder.
    std::string path(std::string_view name) const;

    // The size and modification time of a regular file of the folder, not
    // following a link; nothing when it is missing or anything else.
    std::optional<FileStamp> regular_file(std::string_view name) const;

    // The whole content of a regular file of the folder of at most `cap`
    // bytes, opened without following a link anywhere below the project
    // folder (the guarantee of the guarded read, without the path checks
    // that cost more than reading a document); nothing on any failure.
    std::optional<std::string> read(std::string_view name, std::uint64_t cap) const;
};

}  // namespace tolvarin::search
