#include "library/search/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvarin::search {

std::string FolderFiles::path(std::string_view name) const {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir).push_back('/');
    out.append(name);
    return out;
}

std::optional<FileStamp> FolderFiles::regular_file(std::string_view name) const {
    std::string relative;
    relative.reserve(folder.size() + 1 + name.size());
    relative.append(folder).push_back('/');
    relative.append(name);
    struct stat st {};
    if (::fstatat(project_fd, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{
        .size = static_cast<std::uint64_t>(st.st_size),
        .modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec),
    };
}

}  // namespace tolvarin::search
