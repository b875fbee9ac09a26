#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/io_kind.h"
#include "core/error/result.h"
#include "core/settings/settings.h"

// settings.json on disk. It has its own writer, unlike the side files of the
// library: a visible temporary name beside it, the configuration folder
// created on demand, and no permission mode imposed.
namespace tolvarin::settings {

inline constexpr std::string_view kFileName = "settings.json";
inline constexpr std::string_view kTempSuffix = ".tmp";
// Appended to the name of a file that is set aside instead of being lost.
inline constexpr std::string_view kCorruptSuffix = ".corrupt";

// "Could not save settings (" + the name of the error's kind + ")".
inline constexpr std::string_view kSaveFailedPrefix = "Could not save settings (";

// `path` with `suffix` appended to its file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The whole file, following symbolic links. A missing file is NotFound; a
// folder, a named pipe or any other file that is not regular is refused
// without waiting on it; a file larger than `cap` is FileTooLarge, and no
// more than `cap` + 1 bytes are ever held.
std::expected<std::string, IoKind> read_file(const std::filesystem::path& path, std::uint64_t cap);

// Moves whatever is at `path` aside to the first of its ".corrupt" names
// that takes it: `path`.corrupt, then `path`.corrupt.2, .3 ... An older file
// under a name is replaced, but a name held by something the move cannot
// replace (a folder in the way of a file, a file in the way of a folder, a
// folder that is not empty) passes on to the next. Answers the name used.
std::expected<std::filesystem::path, IoKind> move_aside(const std::filesystem::path& path);

// Writes the settings as the file: encoded first, the parent folder created,
// then a fresh `path`.tmp (a leftover one is removed first) written, synced
// to stable storage and renamed over `path`. On failure `path` is unchanged
// and no temporary file remains.
Result<void> write_atomic(const std::filesystem::path& path, const Settings& settings);

// As write_atomic, and the file at `path` is first moved aside (move_aside)
// once the new content is safely in the temporary file. Used for a file that
// could not be read, so that saving never destroys what it never saw. A move
// that fails (other than for a file that is already gone) fails the write
// with `path` unchanged.
Result<void> write_atomic_keeping(const std::filesystem::path& path, const Settings& settings);

}  // namespace tolvarin::settings
