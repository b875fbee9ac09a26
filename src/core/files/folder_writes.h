#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/files/unique_fd.h"

// Files made, moved and removed inside an opened folder, never through a
// link: whoever can write into a library or export folder can plant a link
// or a second name of an outside file under any name we are about to use,
// and a write that followed it would truncate and fill that outside file.
// Failures are the system's error numbers (errno), for callers whose errors
// carry them; a name that is not a single name is EINVAL.
namespace tolvarin::atomic {

// Creates `name` in the folder, write-only, as a file of its own (mode
// before the umask). Whatever the name holds first, the leftover of a write
// that never finished or a link someone put there, is removed, never
// followed nor truncated; the create is exclusive, so what is written goes
// into the file made here and nowhere else.
std::expected<UniqueFd, int> create_fresh_at(const Folder& folder, std::string_view name, mode_t mode = 0666);

// The same for a path: its folder is taken as the system finds it (a via()
// path leads to its opened folder), and the file made in that folder.
std::expected<UniqueFd, int> create_fresh(const std::filesystem::path& path, mode_t mode = 0666);

// Renames `from` to `to` within the folder. What `to` holds is replaced, a
// link included, which is replaced and not followed.
std::expected<void, int> rename_at(const Folder& folder, std::string_view from, std::string_view to);

// Removes the file `name` of the folder, a link itself and not what it
// points at; a name that is not there counts as removed.
std::expected<void, int> remove_at(const Folder& folder, std::string_view name);

// Removes the folder `name` of `parent` with everything in it. Each folder
// below is opened without following a link and emptied through the opened
// folder, so a folder swapped for a link meanwhile leads the removal nowhere
// outside; a link is removed as a name. A name that is not there counts as
// removed.
std::expected<void, int> remove_tree_at(const Folder& parent, std::string_view name);

// Writes the whole content of the open file `from`, read from its start
// whatever its position, to `to` at its position.
std::expected<void, int> copy_contents(int from, int to);

}  // namespace tolvarin::atomic
