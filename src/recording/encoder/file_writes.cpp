/*
 * Wraps positioned writes and syncs so that a call interrupted by a signal is repeated, while
 * other failures end the operation as Encoder errors carrying the errno.
 */
#include "recording/encoder/file_writes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files/unique_fd.h"

namespace tolvarin::recording::encoder {

AppError file_failure(std::string_view step, int err) {
    return AppError(AppError::Kind::Encoder, "file " + std::string(step) + " status " + std::to_string(err));
}

Result<void> write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(file_failure("write", errno));
        // A write of zero bytes sets no errno, and repeating it might never end, so it is reported
        // as EIO.
        if (n == 0) return fail(file_failure("write", EIO));
        // Of 10 bytes at offset 100, a write that takes 4 leaves 6 to go at 104.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<void> sync_data(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return fail(file_failure("sync", errno));
    }
    return {};
}

Result<void> sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail(file_failure("sync", errno));
    }
    return {};
}

Result<void> sync_dir(const atomic::Folder& dir) {
    // The opened folder is only a place to find names in; a sync needs it
    // open for reading.
    UniqueFd fd(::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(file_failure("open folder", errno));
    // The sync's result is formed before the descriptor closes on return.
    return sync_file(fd.get());
}

}  // namespace tolvarin::recording::encoder
