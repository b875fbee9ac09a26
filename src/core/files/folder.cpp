#include "core/files/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "core/files/write_gate.h"
#include "core/text/unicode.h"

namespace tolvarin::atomic {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDescriptorFolders = "/proc/self/fd";

AppError refusal(std::string_view text) { return AppError::io(std::string(text)); }
AppError last_errno() { return AppError::from_errno(errno); }

// O_PATH: the folder is only a place to find names in, so it needs no read
// permission, and nothing can be read or written through it by mistake.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens `name` in `dirfd` (a path when `dirfd` is AT_FDCWD) as a folder,
// not through a link. The name is opened as whatever it is and told apart
// by what the descriptor holds: a second look at the name after a refusal
// could meet what a swap put there meanwhile and take a link for a file.
// A link is "symlink"; anything else that is no folder is NotADirectory.
Result<UniqueFd> open_folder_in(int dirfd, const char* name) {
    UniqueFd fd(::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Too many links on the way to a folder above it.
        if (errno == ELOOP) return fail(refusal(kSymlink));
        return fail(last_errno());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_errno());
    if (S_ISLNK(st.st_mode)) return fail(refusal(kSymlink));
    if (!S_ISDIR(st.st_mode)) return fail(AppError::from_errno(ENOTDIR));
    return fd;
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_errno());
        }
        if (n == 0) return fail(AppError::io(IoKind::WriteZero));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> write_temp(int dirfd, const std::string& tmp, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return fail(last_errno());
    TRY(write_all(fd.get(), bytes));
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return fail(last_errno());
    }
    if (int err = fd.close(); err != 0) return fail(AppError::from_errno(err));
    return {};
}

}  // namespace

bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool Folder::is_real(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() == fs::file_type::directory;
}

Result<Folder> Folder::open(const fs::path& path) {
    // A folder this process holds open already is found through its
    // descriptor, not through the link that names it in /proc.
    if (const std::optional<int> held = via_descriptor(path)) {
        UniqueFd fd(::openat(*held, ".", kFolderFlags));
        if (!fd) return fail(last_errno());
        return Folder(std::move(fd), path);
    }
    UniqueFd fd = TRY(open_folder_in(AT_FDCWD, path.c_str()));
    return Folder(std::move(fd), path);
}

std::expected<Folder, int> Folder::open_as_found(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), kFolderFlags));
    if (!fd) return std::unexpected(errno);
    return Folder(std::move(fd), path);
}

Result<Folder> Folder::open_below(const fs::path& base, std::initializer_list<std::string_view> names) {
    return below(base, names, false);
}

Result<Folder> Folder::make_below(const fs::path& base, std::initializer_list<std::string_view> names) {
    return below(base, names, true);
}

Result<Folder> Folder::open_below(const Folder& base, std::initializer_list<std::string_view> names) {
    UniqueFd fd(::openat(base.fd(), ".", kFolderFlags));
    if (!fd) return fail(last_errno());
    return walk(std::move(fd), base.path(), names, false);
}

Result<Folder> Folder::below(const fs::path& base, std::initializer_list<std::string_view> names, bool make) {
    UniqueFd fd(::open(base.c_str(), kFolderFlags));
    if (!fd) return fail(last_errno());
    return walk(std::move(fd), base, names, make);
}

Result<Folder> Folder::walk(UniqueFd fd, fs::path path, std::initializer_list<std::string_view> names, bool make) {
    for (std::string_view name : names) {
        if (!is_single_name(name)) return fail(refusal(kInvalidInput));
        const std::string owned(name);
        // A link under the name counts as taken here and is refused by the
        // open after it.
        if (make && ::mkdirat(fd.get(), owned.c_str(), 0777) != 0 && errno != EEXIST) return fail(last_errno());
        fd = TRY(open_folder_in(fd.get(), owned.c_str()));
        path /= owned;
    }
    return Folder(std::move(fd), std::move(path));
}

fs::path Folder::via() const { return fs::path(kDescriptorFolders) / std::to_string(fd_.get()); }

std::optional<int> via_descriptor(const fs::path& folder) {
    if (folder.parent_path() != fs::path(kDescriptorFolders)) return std::nullopt;
    const std::string digits = folder.filename().string();
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec != std::errc() || end != digits.data() + digits.size() || fd < 0) return std::nullopt;
    return fd;
}

Result<OpenFile> open_regular_at(const Folder& folder, std::string_view name) {
    if (!is_single_name(name)) return fail(refusal(kInvalidInput));
    return open_regular_in(folder.fd(), std::string(name).c_str());
}

Result<std::string> read_regular_at(const Folder& folder, std::string_view name, std::uint64_t cap) {
    return read_capped(TRY(open_regular_at(folder, name)), cap);
}

Result<void> write_atomic_at(const Folder& folder, std::string_view name, std::string_view bytes,
                             std::optional<std::uint32_t> mode) {
    if (writes_closed()) return fail(AppError::from_errno(ECANCELED));
    if (!is_single_name(name)) return fail(refusal(kInvalidInput));
    const std::string target(name);
    // The name is taken as text, so a name that is not UTF-8 gets a
    // temporary name with U+FFFD in place of its bad bytes.
    const std::string tmp = "." + text::lossy_utf8(target) + ".tmp";
    // A leftover of a write that never finished would make the exclusive
    // create fail forever.
    ::unlinkat(folder.fd(), tmp.c_str(), 0);

    auto written = write_temp(folder.fd(), tmp, bytes, static_cast<mode_t>(mode.value_or(0666)));
    // The rename replaces whatever the name holds, a link included, which
    // is replaced and not followed.
    if (written && ::renameat(folder.fd(), tmp.c_str(), folder.fd(), target.c_str()) != 0) {
        written = fail(last_errno());
    }
    if (!written) ::unlinkat(folder.fd(), tmp.c_str(), 0);
    return written;
}

std::optional<struct stat> stat_at(const Folder& folder, std::string_view name) {
    if (!is_single_name(name)) return std::nullopt;
    struct stat st {};
    if (::fstatat(folder.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool is_regular_at(const Folder& folder, std::string_view name) {
    const std::optional<struct stat> st = stat_at(folder, name);
    return st && S_ISREG(st->st_mode);
}

}  // namespace tolvarin::atomic
