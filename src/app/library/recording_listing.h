#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/library/recording_entry.h"
#include "core/error/result.h"
#include "core/settings/recording_type.h"

// The recordings of one project as the library lists them.
namespace tolvarin::storage {

// The recording folders of root/project, newest first (later stamp first,
// and within one minute the higher sequence first). The name is checked and
// found in any letter case, as the other operations find it; entry paths use
// the folder's own name. A missing project folder, one that is a symbolic
// link, or one without recordings lists as empty; only a project folder that
// exists and cannot be listed fails (io_error). An `output` in pipeline.json
// other than summary.md or prompt.md counts as absent.
Result<std::vector<RecordingEntry>> list_recordings(const std::filesystem::path& root, std::string_view project);

// The entry of one recording folder of the listing read again: for a
// listing that learnt that the folder's job ended while it was reading.
// `project` is the project folder's own name, as the listing's paths hold it.
RecordingEntry read_entry(const std::filesystem::path& root, std::string_view project, std::string_view folder);

// The kind of the project's newest recording whose pipeline.json reads
// (the project found as for the listing); nothing when none does or the
// project cannot be listed.
std::optional<RecordingType> last_kind(const std::filesystem::path& root, std::string_view project);

}  // namespace tolvarin::storage
