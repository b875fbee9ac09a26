#pragma once

#include <string_view>

namespace tolvarin {

// The kind of an operating-system I/O error. Only its name reaches the user:
// the system's own text, the errno and any path are dropped.
enum class IoKind {
    NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable,
    NetworkUnreachable, ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable,
    NetworkDown, BrokenPipe, AlreadyExists, WouldBlock, NotADirectory, IsADirectory,
    DirectoryNotEmpty, ReadOnlyFilesystem, FilesystemLoop, StaleNetworkFileHandle,
    InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, NotSeekable,
    QuotaExceeded, FileTooLarge, ResourceBusy, ExecutableFileBusy, Deadlock,
    CrossesDevices, TooManyLinks, InvalidFilename, ArgumentListTooLong, Interrupted,
    Unsupported, UnexpectedEof, OutOfMemory, InProgress, Other, Uncategorized,
};

std::string_view io_kind_name(IoKind kind);

// Maps an errno value to its kind; numbers without a kind of their own are
// Uncategorized.
IoKind io_kind_from_errno(int err);

}  // namespace tolvarin
