#include "library/search/folder_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/files/atomic.h"
#include "core/files/unique_fd.h"

namespace tolvarin::search {

namespace {

// Opens `relative` under `dir_fd` refusing every link on the way; -1 with
// ENOSYS where the kernel cannot.
int open_beneath(int dir_fd, const std::string& relative) {
    open_how how{};
    // O_NONBLOCK: a named pipe must not wait for a writer; it is refused as
    // not regular right after.
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return static_cast<int>(::syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<std::string> FolderFiles::read(std::string_view name, std::uint64_t cap) const {
    std::string relative = folder;
    relative.push_back('/');
    relative.append(name);
    UniqueFd fd(open_beneath(project_fd, relative));
    if (!fd) {
        if (errno != ENOSYS) return std::nullopt;
        auto bytes = atomic::read_regular_under(path(name), cap, std::nullopt);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > cap) return std::nullopt;
    // One byte past the cap tells a file that grew past it since.
    auto bytes = atomic::read_up_to(fd.get(), cap + 1, size);
    if (!bytes || bytes->size() > cap) return std::nullopt;
    return std::move(*bytes);
}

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
