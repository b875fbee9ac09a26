/*
 * Turns operating-system error numbers into a small set of kinds, and kinds into fixed text. A
 * failed system call's errno goes through AppError::from_errno to io_kind_from_errno, and
 * AppError::io then copies the name from io_kind_name into an Io error. Both steps are plain
 * switches without shared state, so they can run in any order and on any thread. The number is
 * lost on the way: errors that share a kind can't be told apart afterwards.
 */
#include "core/error/io_kind.h"

#include <cerrno>

namespace tolvarin {

// The views point at string literals, so they stay valid for the whole run and need no owner. The
// spelling ends up as the text of an Io error, so changing one changes what a reader of that error
// sees.
std::string_view io_kind_name(IoKind kind) {
    // Without a default label, a compiler with switch warnings on can point out an enumerator that
    // was added without a name.
    switch (kind) {
        case IoKind::NotFound: return "NotFound";
        case IoKind::PermissionDenied: return "PermissionDenied";
        case IoKind::ConnectionRefused: return "ConnectionRefused";
        case IoKind::ConnectionReset: return "ConnectionReset";
        case IoKind::HostUnreachable: return "HostUnreachable";
        case IoKind::NetworkUnreachable: return "NetworkUnreachable";
        case IoKind::ConnectionAborted: return "ConnectionAborted";
        case IoKind::NotConnected: return "NotConnected";
        case IoKind::AddrInUse: return "AddrInUse";
        case IoKind::AddrNotAvailable: return "AddrNotAvailable";
        case IoKind::NetworkDown: return "NetworkDown";
        case IoKind::BrokenPipe: return "BrokenPipe";
        case IoKind::AlreadyExists: return "AlreadyExists";
        case IoKind::WouldBlock: return "WouldBlock";
        case IoKind::NotADirectory: return "NotADirectory";
        case IoKind::IsADirectory: return "IsADirectory";
        case IoKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case IoKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case IoKind::FilesystemLoop: return "FilesystemLoop";
        case IoKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
        case IoKind::InvalidInput: return "InvalidInput";
        case IoKind::InvalidData: return "InvalidData";
        case IoKind::TimedOut: return "TimedOut";
        // No errno maps here; write_all picks this kind itself when write() returns 0 with bytes
        // still left.
        case IoKind::WriteZero: return "WriteZero";
        case IoKind::StorageFull: return "StorageFull";
        case IoKind::NotSeekable: return "NotSeekable";
        case IoKind::QuotaExceeded: return "QuotaExceeded";
        case IoKind::FileTooLarge: return "FileTooLarge";
        case IoKind::ResourceBusy: return "ResourceBusy";
        case IoKind::ExecutableFileBusy: return "ExecutableFileBusy";
        case IoKind::Deadlock: return "Deadlock";
        case IoKind::CrossesDevices: return "CrossesDevices";
        case IoKind::TooManyLinks: return "TooManyLinks";
        case IoKind::InvalidFilename: return "InvalidFilename";
        case IoKind::ArgumentListTooLong: return "ArgumentListTooLong";
        case IoKind::Interrupted: return "Interrupted";
        case IoKind::Unsupported: return "Unsupported";
        case IoKind::UnexpectedEof: return "UnexpectedEof";
        case IoKind::OutOfMemory: return "OutOfMemory";
        case IoKind::InProgress: return "InProgress";
        case IoKind::Other: return "Other";
        case IoKind::Uncategorized: return "Uncategorized";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; running off the end
    // would be undefined behaviour.
    return "Uncategorized";
}

// Takes the number as an argument and doesn't read errno, so a caller can also pass a fixed one:
// open_folder_in passes ENOTDIR and gets NotADirectory.
IoKind io_kind_from_errno(int err) {
    switch (err) {
        case EPERM:
        case EACCES: return IoKind::PermissionDenied;
        case ENOENT: return IoKind::NotFound;
        case EINTR: return IoKind::Interrupted;
        case E2BIG: return IoKind::ArgumentListTooLong;
        case EDEADLK: return IoKind::Deadlock;
        case ENOMEM: return IoKind::OutOfMemory;
        case EBUSY: return IoKind::ResourceBusy;
        case EEXIST: return IoKind::AlreadyExists;
        case EXDEV: return IoKind::CrossesDevices;
        case ENOTDIR: return IoKind::NotADirectory;
        case EISDIR: return IoKind::IsADirectory;
        // Its name has the same spelling as kInvalidInput, so EINVAL and a refused file name give
        // the same text.
        case EINVAL: return IoKind::InvalidInput;
        case ETXTBSY: return IoKind::ExecutableFileBusy;
        case EFBIG: return IoKind::FileTooLarge;
        case ENOSPC: return IoKind::StorageFull;
        case ESPIPE: return IoKind::NotSeekable;
        case EROFS: return IoKind::ReadOnlyFilesystem;
        case EMLINK: return IoKind::TooManyLinks;
        case EPIPE: return IoKind::BrokenPipe;
        // A second label for it would be a duplicate case and would not compile.
        case EAGAIN: return IoKind::WouldBlock;  // EWOULDBLOCK is the same number here
        case EINPROGRESS: return IoKind::InProgress;
        case EADDRINUSE: return IoKind::AddrInUse;
        case EADDRNOTAVAIL: return IoKind::AddrNotAvailable;
        case ENETDOWN: return IoKind::NetworkDown;
        case ENETUNREACH: return IoKind::NetworkUnreachable;
        case ECONNABORTED: return IoKind::ConnectionAborted;
        case ECONNRESET: return IoKind::ConnectionReset;
        case ENOTCONN: return IoKind::NotConnected;
        case ETIMEDOUT: return IoKind::TimedOut;
        case ECONNREFUSED: return IoKind::ConnectionRefused;
        // open_folder_in and open_regular_in turn ELOOP into "symlink" before it gets here;
        // Folder::below doesn't when it opens its base.
        case ELOOP: return IoKind::FilesystemLoop;
        case ENAMETOOLONG: return IoKind::InvalidFilename;
        case EHOSTUNREACH: return IoKind::HostUnreachable;
        case ENOTEMPTY: return IoKind::DirectoryNotEmpty;
        case EDQUOT: return IoKind::QuotaExceeded;
        case ESTALE: return IoKind::StaleNetworkFileHandle;
        case ENOSYS: return IoKind::Unsupported;
        // Also takes 0 and ECANCELED, which write_atomic_at passes once writes are closed.
        default: return IoKind::Uncategorized;
    }
}

}  // namespace tolvarin
