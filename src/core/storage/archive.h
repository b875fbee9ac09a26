#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/time/local_date_time.h"

// The archive marker of a project or recording folder: archive.json. Only its
// presence as a regular file counts; its content is never read back.
namespace tolvarin::archive {

inline constexpr std::string_view kFileName = "archive.json";

// Whether the folder holds archive.json as a regular file (not a link, not a
// folder). Any failure to look answers false.
bool is_archived(const std::filesystem::path& folder);

// Archiving writes {"archivedAt": now} unless the folder is already archived,
// so the first date stays. Unarchiving removes the marker (or a link of that
// name); a folder of that name is left alone and counts as success. The
// folder is the one the caller opened: a folder swapped for a link after that
// never receives the marker.
Result<void> set_archived(const atomic::Folder& folder, bool archived, const LocalDateTime& now);
// The same for the folder at `path`, opened first; a folder that is a link
// is refused ("symlink").
Result<void> set_archived(const std::filesystem::path& folder, bool archived, const LocalDateTime& now);

}  // namespace tolvarin::archive
