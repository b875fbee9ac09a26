/*
 * Creates, renames, removes and copies files relative to an already opened folder's descriptor,
 * handing back errno values instead of throwing on system errors. Functions that take a name check
 * it with is_single_name before any system call. create_fresh opens the parent of its path and
 * hands over to create_fresh_at; remove_tree_at hands over to a recursion that lists each folder
 * and empties it depth first.
 */
#include "core/files/folder_writes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvarin::atomic {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

// The names in the folder open as `fd`, which the listing takes over.
std::expected<std::vector<std::string>, int> names_in(UniqueFd fd) {
    // On failure fd still owns the descriptor and closes it; on success closedir will, so fd must
    // release it or it would be closed twice.
    Dir dir(::fdopendir(fd.get()));
    if (!dir) return std::unexpected(errno);
    fd.release();
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error, so only an errno cleared before each
        // call tells them apart after the loop.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    if (errno != 0) return std::unexpected(errno);
    return names;
}

// 0 or the errno of the first step that failed.
int remove_tree_in(int dirfd, const char* name) {
    // Files and links go with their name; only a real folder is entered.
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return 0;
    // Linux answers EISDIR when unlink meets a directory; any other error ends the removal here.
    if (errno != EISDIR) return errno;
    UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? 0 : errno;
    {
        // closedir closes the descriptor it lists, so the listing gets a duplicate and fd stays
        // open for removing the entries. The names are all gathered before the first removal, so
        // the listing never runs over a folder that is changing.
        UniqueFd lister(::dup(fd.get()));
        if (!lister) return errno;
        auto names = names_in(std::move(lister));
        if (!names) return names.error();
        for (const std::string& entry : *names) {
            if (const int err = remove_tree_in(fd.get(), entry.c_str()); err != 0) return err;
        }
    }
    // The folder must be empty by now; an entry added since the listing makes this fail, and that
    // errno is returned.
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace

std::expected<UniqueFd, int> create_fresh_at(const Folder& folder, std::string_view name, mode_t mode) {
    if (!is_single_name(name)) return std::unexpected(EINVAL);
    const std::string owned(name);
    // A failed removal (a folder under the name, no right to remove) is
    // answered by the create, which then finds the name taken.
    ::unlinkat(folder.fd(), owned.c_str(), 0);
    // If the name is taken again after the unlink, O_EXCL makes this fail with EEXIST rather than
    // open what is there.
    UniqueFd fd(::openat(folder.fd(), owned.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return std::unexpected(errno);
    return fd;
}

std::expected<UniqueFd, int> create_fresh(const fs::path& path, mode_t mode) {
    // A bare name such as "a.json" has an empty parent, which stands for the current directory.
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const auto folder = Folder::open_as_found(parent);
    if (!folder) return std::unexpected(folder.error());
    return create_fresh_at(*folder, path.filename().native(), mode);
}

std::expected<void, int> rename_at(const Folder& folder, std::string_view from, std::string_view to) {
    if (!is_single_name(from) || !is_single_name(to)) return std::unexpected(EINVAL);
    if (::renameat(folder.fd(), std::string(from).c_str(), folder.fd(), std::string(to).c_str()) != 0) {
        return std::unexpected(errno);
    }
    return {};
}

std::expected<void, int> remove_at(const Folder& folder, std::string_view name) {
    if (!is_single_name(name)) return std::unexpected(EINVAL);
    if (::unlinkat(folder.fd(), std::string(name).c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
    return {};
}

std::expected<void, int> remove_tree_at(const Folder& parent, std::string_view name) {
    if (!is_single_name(name)) return std::unexpected(EINVAL);
    if (const int err = remove_tree_in(parent.fd(), std::string(name).c_str()); err != 0) return std::unexpected(err);
    return {};
}

std::expected<void, int> copy_contents(int from, int to) {
    std::vector<char> buffer(kCopyBuffer);
    off_t offset = 0;
    for (;;) {
        // pread leaves the position of `from` alone, so offset tracks the progress.
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) return {};
        offset += got;
        // A write may take only part: if 1000 bytes were read and 600 written, the next round
        // writes the 400 from byte 600 on.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return std::unexpected(errno);
            // A write of nothing sets no errno and would repeat forever, so it counts as an I/O
            // error.
            if (put == 0) return std::unexpected(EIO);
            done += put;
        }
    }
}

}  // namespace tolvarin::atomic
