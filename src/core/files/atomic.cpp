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

#include "core/text/unicode.h"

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

Result<void> write_temp(const fs::path& tmp, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return fail(last_errno());
    TRY(write_all(fd.get(), bytes));
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return fail(last_errno());
    }
    if (int err = fd.close(); err != 0) return fail(AppError::from_errno(err));
    return {};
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
    // somewhere outside the library; lstat sees the link itself. Only the
    // immediate folder is examined.
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) return fail(last_errno());
    if (S_ISLNK(st.st_mode)) return fail(refusal(kSymlink));

    // The name is taken as text, so a name that is not UTF-8 gets a
    // temporary name with U+FFFD in place of its bad bytes.
    fs::path tmp = parent / ("." + text::lossy_utf8(name.native()) + ".tmp");
    // A leftover of a write that never finished would make the exclusive
    // create fail forever.
    ::unlink(tmp.c_str());

    auto written = write_temp(tmp, bytes, static_cast<mode_t>(mode.value_or(0666)));
    if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = fail(last_errno());
    if (!written) ::unlink(tmp.c_str());
    return written;
}

Result<OpenFile> open_regular_under(const fs::path& path, const std::optional<fs::path>& root) {
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::path canonical_parent = fs::canonical(parent, ec);
    if (ec) return fail(AppError::from_error_code(ec));

    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is
    // refused as not regular right after.
    OpenFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd) {
        if (errno == ELOOP) return fail(refusal(kSymlink));
        return fail(last_errno());
    }
    if (::fstat(file.fd.get(), &file.metadata) != 0) return fail(last_errno());
    if (!S_ISREG(file.metadata.st_mode)) return fail(refusal(kNotRegular));

    // The real location of the opened file catches a folder that was swapped
    // for a link between resolving and opening, and a root left through one.
    if (std::optional<fs::path> real = fd_path(file.fd.get())) {
        bool under_root = !root || starts_with(*real, *root);
        bool in_parent = real->has_relative_path() && same_path(real->parent_path(), canonical_parent);
        if (!under_root || !in_parent) return fail(refusal(kSymlink));
    }
    return file;
}

Result<std::string> read_regular_under(const fs::path& path, std::uint64_t cap,
                                       const std::optional<fs::path>& root) {
    OpenFile file = TRY(open_regular_under(path, root));
    auto size = static_cast<std::uint64_t>(file.metadata.st_size);
    if (size > cap) return fail(refusal(kTooLarge));
    // One byte past the cap tells a file that grew after the size check.
    std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
    std::string bytes = TRY(read_up_to(file.fd.get(), limit, size));
    if (bytes.size() > cap) return fail(refusal(kTooLarge));
    return bytes;
}

Result<std::string> read_prefix(const fs::path& path, std::size_t n) {
    OpenFile file = TRY(open_regular_under(path, std::nullopt));
    return read_up_to(file.fd.get(), n, static_cast<std::uint64_t>(file.metadata.st_size));
}

}  // namespace tolvarin::atomic
