/*
 * Checks how failures become the kind names the application reports. One table sends each errno
 * number along two routes, io_kind_from_errno with io_kind_name and AppError::from_errno, and
 * expects the same name from both, so the two cannot drift apart. Kinds handed straight to
 * AppError::io are checked for their name too.
 */
#include "core/error/io_kind.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/error/app_error.h"

namespace tolvarin {
namespace {

TEST(IoKind, ErrnoTable) {
    struct Case {
        int err;
        const char* kind;
    };
    // The mapping runs from number to name and not back: EPERM and EACCES share PermissionDenied,
    // and 0 is Uncategorized like 9999.
    const Case cases[] = {
        {EPERM, "PermissionDenied"}, {EACCES, "PermissionDenied"}, {ENOENT, "NotFound"},
        {EINTR, "Interrupted"}, {E2BIG, "ArgumentListTooLong"}, {EDEADLK, "Deadlock"},
        {ENOMEM, "OutOfMemory"}, {EBUSY, "ResourceBusy"}, {EEXIST, "AlreadyExists"},
        {EXDEV, "CrossesDevices"}, {ENOTDIR, "NotADirectory"}, {EISDIR, "IsADirectory"},
        {EINVAL, "InvalidInput"}, {ETXTBSY, "ExecutableFileBusy"}, {EFBIG, "FileTooLarge"},
        {ENOSPC, "StorageFull"}, {ESPIPE, "NotSeekable"}, {EROFS, "ReadOnlyFilesystem"},
        {EMLINK, "TooManyLinks"}, {EPIPE, "BrokenPipe"}, {EAGAIN, "WouldBlock"},
        {EINPROGRESS, "InProgress"}, {EADDRINUSE, "AddrInUse"}, {EADDRNOTAVAIL, "AddrNotAvailable"},
        {ENETDOWN, "NetworkDown"}, {ENETUNREACH, "NetworkUnreachable"}, {ECONNABORTED, "ConnectionAborted"},
        {ECONNRESET, "ConnectionReset"}, {ENOTCONN, "NotConnected"}, {ETIMEDOUT, "TimedOut"},
        {ECONNREFUSED, "ConnectionRefused"}, {ELOOP, "FilesystemLoop"}, {ENAMETOOLONG, "InvalidFilename"},
        {EHOSTUNREACH, "HostUnreachable"}, {ENOTEMPTY, "DirectoryNotEmpty"}, {EDQUOT, "QuotaExceeded"},
        {ESTALE, "StaleNetworkFileHandle"}, {ENOSYS, "Unsupported"},
        // Numbers without a kind of their own.
        {EIO, "Uncategorized"}, {ENXIO, "Uncategorized"}, {0, "Uncategorized"}, {9999, "Uncategorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(io_kind_name(io_kind_from_errno(c.err)), c.kind);
        // The message has to be the bare kind name; an errno number or system text added to it
        // would fail here.
        EXPECT_EQ(AppError::from_errno(c.err).message(), c.kind);
    }
}

// None of these three names occurs in the errno table, so the kind is passed in directly.
TEST(IoKind, KindsRaisedWithoutErrnoKeepTheirName) {
    EXPECT_EQ(AppError::io(IoKind::UnexpectedEof).message(), "UnexpectedEof");
    EXPECT_EQ(AppError::io(IoKind::WriteZero).message(), "WriteZero");
    EXPECT_EQ(AppError::io(IoKind::InvalidData).message(), "InvalidData");
}

}  // namespace
}  // namespace tolvarin
