#pragma once

#include <optional>

#include "core/settings/recording_type.h"
#include "library/search/folder_files.h"
#include "library/search/search_cache.h"

namespace tolvarin::search {

// The kind in a recording's pipeline.json: none when the file is missing,
// cannot be read or does not decode. A file whose size and modification time
// are those of the previous cache's entry is not read again; a read one is
// kept as fresh (unless it could not be read).
std::optional<RecordingType> recording_kind(const FolderFiles& files, CacheUse& cache);

}  // namespace tolvarin::search
