#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "core/error/result.h"
#include "core/files/atomic.h"
#include "core/files/unique_fd.h"

namespace tolvarin::atomic {

// A folder opened once. Its files are then found through the open folder,
// never by its path again: a folder that is renamed, or swapped for a
// symbolic link, while it is worked on cannot send a read or a write into
// another folder. The work goes on in the folder that was opened, or fails.
class Folder {
public:
    // The folder at `path`, which must be a directory and not itself a
    // symbolic link ("symlink"); the folders above it are taken as the
    // system finds them. A via() path opens that very folder again.
    static Result<Folder> open(const std::filesystem::path& path);
    // The folder at `path` as the system finds it, links followed (a via()
    // path leads to its opened folder), answering the system's error number
    // for callers whose failures carry it.
    static std::expected<Folder, int> open_as_found(const std::filesystem::path& path);
    // `base` as the system finds it, then each of `names` in turn inside the
    // one before, none of them a symbolic link ("symlink") and each a single
    // name. So a project or recording folder of the library swapped for a
    // link is refused whichever of them it was.
    static Result<Folder> open_below(const std::filesystem::path& base, std::initializer_list<std::string_view> names);
    // open_below starting from the opened folder `base` itself, so that a
    // folder swapped for a link above it meanwhile changes nothing; the
    // path is base.path() followed by `names`.
    static Result<Folder> open_below(const Folder& base, std::initializer_list<std::string_view> names);
    // open_below, creating each of `names` that is missing (mode 0777
    // before the umask) before it is opened.
    static Result<Folder> make_below(const std::filesystem::path& base, std::initializer_list<std::string_view> names);
    // Whether `path` is a directory and not a symbolic link, for code that
    // checks a folder before it lists or opens it; any error answers false.
    static bool is_real(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }
    // The path the folder was opened by, for messages and listings.
    const std::filesystem::path& path() const { return path_; }
    // A path that reaches the opened folder itself ("/proc/self/fd/N"), for
    // code that only takes paths; open_regular_under knows it and checks no
    // location by name. Valid while this Folder lives.
    std::filesystem::path via() const;
    std::filesystem::path via(std::string_view name) const { return via() / name; }

private:
    Folder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    static Result<Folder> below(const std::filesystem::path& base, std::initializer_list<std::string_view> names,
                                bool make);
    static Result<Folder> walk(UniqueFd fd, std::filesystem::path path, std::initializer_list<std::string_view> names,
                               bool make);

    UniqueFd fd_;
    std::filesystem::path path_;
};

// One name of a folder: no separator, not "." or "..", no NUL.
bool is_single_name(std::string_view name);

// The descriptor of the opened folder that a via() path names, when
// `folder` is one.
std::optional<int> via_descriptor(const std::filesystem::path& folder);

// The file `name` of the folder, opened as open_regular_under opens a file:
// read-only, not through a symbolic link ("symlink"), regular ("not_regular"),
// without blocking on a named pipe. `name` must be one name ("InvalidInput").
Result<OpenFile> open_regular_at(const Folder& folder, std::string_view name);

// The whole file `name` of the folder, opened as by open_regular_at, with
// the cap of read_regular_under.
Result<std::string> read_regular_at(const Folder& folder, std::string_view name, std::uint64_t cap);

// write_atomic_mode for the file `name` of the folder: the temporary file,
// the write and the rename all happen in the opened folder.
Result<void> write_atomic_at(const Folder& folder, std::string_view name, std::string_view bytes,
                             std::optional<std::uint32_t> mode);

// The status of `name` in the folder, a symbolic link not followed; nothing
// on any failure.
std::optional<struct stat> stat_at(const Folder& folder, std::string_view name);

// Whether `name` is a regular file of the folder (not a link).
bool is_regular_at(const Folder& folder, std::string_view name);

}  // namespace tolvarin::atomic
