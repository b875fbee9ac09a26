#include "core/files/atomic.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/folder.h"

namespace tolvarin::atomic {
namespace {

namespace fs = std::filesystem;

AppError refusal(std::string_view text) { return AppError::io(std::string(text)); }
AppError last_errno() { return AppError::from_errno(errno); }

// Components of a path without empty ("a//b", trailing "/") and "."
// elements, so "/a/b/" and "/a/./b" compare equal to "/a/b". ".." is kept: the
// paths compared here are canonical, except a caller's root, which is taken
// as given.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p) {
        if (c.empty() || c == ".") continue;
        out.push_back(c);
    }
    return out;
}

bool starts_with(const fs::path& path, const fs::path& prefix) {
    std::vector<fs::path> a = components(path), b = components(prefix);
    return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// The path the kernel holds for an open descriptor, or nothing when it cannot
// say (no /proc, or a path longer than the buffer).
std::optional<fs::path> fd_path(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buf[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    // Anything but an absolute path is not a location we can check.
    if (buf[0] != '/') return std::nullopt;
    return fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

}  // namespace

// Reads until end of file or `limit` bytes. The buffer starts at the size
// the metadata announced (plus one byte to see the end) and grows only when
// the file turns out longer, never past `limit`.
Result<std::string> read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint) {
    std::string out;
    std::size_t len = 0;
    std::uint64_t first = std::min<std::uint64_t>(limit, size_hint + 1);
    out.resize(static_cast<std::size_t>(std::max<std::uint64_t>(first, 1)));
    while (len < limit) {
        if (len == out.size()) {
            std::uint64_t grown = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2, 4096));
            out.resize(static_cast<std::size_t>(grown));
        }
        ssize_t n = ::read(fd, out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_errno());
        }
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    out.resize(len);
    return out;
}

Result<void> write_atomic_mode(const fs::path& path, std::string_view bytes, std::optional<std::uint32_t> mode) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return fail(refusal(kInvalidInput));
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    // A recording or project folder replaced by a link would send the write
    // somewhere outside the library. The folder is opened once, not through
    // a link, and the write happens in it, so a swap after this cannot
    // redirect it. Only the immediate folder is examined.
    const Folder folder = TRY(Folder::open(parent));
    return write_atomic_at(folder, name.native(), bytes, mode);
}

Result<OpenFile> open_regular_in(int dirfd, const char* path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is
    // refused as not regular right after.
    OpenFile file;
    file.fd.reset(::openat(dirfd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd) {
        if (errno == ELOOP) return fail(refusal(kSymlink));
        return fail(last_errno());
    }
    if (::fstat(file.fd.get(), &file.metadata) != 0) return fail(last_errno());
    if (!S_ISREG(file.metadata.st_mode)) return fail(refusal(kNotRegular));
    return file;
}

Result<OpenFile> open_regular_under(const fs::path& path, const std::optional<fs::path>& root) {
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";

    // The folder is open already: the file is found in it, whatever its path
    // by name says now, so only the root is left to check.
    if (const std::optional<int> dirfd = via_descriptor(parent)) {
        OpenFile file = TRY(open_regular_in(*dirfd, path.filename().c_str()));
        const std::optional<fs::path> real = root ? fd_path(file.fd.get()) : std::nullopt;
        if (real && !starts_with(*real, *root)) return fail(refusal(kSymlink));
        return file;
    }

    std::error_code ec;
    fs::path canonical_parent = fs::canonical(parent, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    OpenFile file = TRY(open_regular_in(AT_FDCWD, path.c_str()));

    // The real location of the opened file catches a folder that was swapped
    // for a link between resolving and opening, and a root left through one.
    if (std::optional<fs::path> real = fd_path(file.fd.get())) {
        bool under_root = !root || starts_with(*real, *root);
        bool in_parent = real->has_relative_path() && same_path(real->parent_path(), canonical_parent);
        if (!under_root || !in_parent) return fail(refusal(kSymlink));
    }
    return file;
}

Result<std::string> read_capped(const OpenFile& file, std::uint64_t cap) {
    auto size = static_cast<std::uint64_t>(file.metadata.st_size);
    if (size > cap) return fail(refusal(kTooLarge));
    // One byte past the cap tells a file that grew after the size check.
    std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
    std::string bytes = TRY(read_up_to(file.fd.get(), limit, size));
    if (bytes.size() > cap) return fail(refusal(kTooLarge));
    return bytes;
}

Result<std::string> read_regular_under(const fs::path& path, std::uint64_t cap,
                                       const std::optional<fs::path>& root) {
    return read_capped(TRY(open_regular_under(path, root)), cap);
}

Result<std::string> read_prefix(const fs::path& path, std::size_t n) {
    OpenFile file = TRY(open_regular_under(path, std::nullopt));
    return read_up_to(file.fd.get(), n, static_cast<std::uint64_t>(file.metadata.st_size));
}

}  // namespace tolvarin::atomic
