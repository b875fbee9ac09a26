#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "core/error/result.h"
#include "core/files/read_caps.h"
#include "core/files/unique_fd.h"

// Safe access to the files the system owns: writes that a reader sees whole
// or not at all, and reads that refuse symbolic links, non-regular files,
// files outside the expected folder and files over a size cap.
namespace tolvarin::atomic {

// Texts of the refusals (variant Io), also their messages.
inline constexpr std::string_view kInvalidInput = "InvalidInput";
inline constexpr std::string_view kSymlink = "symlink";
inline constexpr std::string_view kNotRegular = "not_regular";
inline constexpr std::string_view kTooLarge = "too_large";

// A file opened read-only by open_regular_under, with the metadata read from
// the open descriptor (so it describes the very file that was opened).
struct OpenFile {
    UniqueFd fd;
    struct stat metadata {};
};

// Replaces the file at `path` by `bytes` through a hidden temporary file
// ("." + name + ".tmp") in the same folder, synced and renamed over the
// target. New permission bits are `mode`, else 0666; the umask applies. A
// symbolic link at `path` is replaced, not followed; a parent folder that is a
// symbolic link is refused ("symlink"). On failure the target is unchanged.
Result<void> write_atomic_mode(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<std::uint32_t> mode);

// Opens a regular file read-only without following a final symbolic link and
// without blocking on a named pipe. When the system can report the open
// file's real path, it must lie under `root` (given in canonical form) and in
// the canonical form of the path's folder; else the file is refused
// ("symlink"). A path inside an opened folder's via() path is opened in that
// folder itself, which needs no check of its folder by name.
Result<OpenFile> open_regular_under(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& root);

// The open and the checks of open_regular_under without the location check:
// `path` taken relative to the folder open as `dirfd` (or AT_FDCWD).
Result<OpenFile> open_regular_in(int dirfd, const char* path);

// The whole content of a file opened as by open_regular_under; a file over
// `cap` bytes, or one that grows past it while read, is refused ("too_large").
Result<std::string> read_regular_under(const std::filesystem::path& path, std::uint64_t cap,
                                       const std::optional<std::filesystem::path>& root);

// The whole content of a file opened as by open_regular_under, refused
// ("too_large") when over `cap` bytes or when it grows past them while read.
Result<std::string> read_capped(const OpenFile& file, std::uint64_t cap);

// Reads an open file until its end or `limit` bytes. The buffer starts at
// `size_hint` plus one byte (to see the end) and grows only when the file
// turns out longer, never past `limit`.
Result<std::string> read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint);

// The first `n` bytes of a file (all of it when shorter), opened as by
// open_regular_under without a root.
Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t n);

}  // namespace tolvarin::atomic
