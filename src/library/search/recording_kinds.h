#pragma once

#include <optional>
#include <string>

#include "core/settings/recording_type.h"
#include "library/search/folder_files.h"
#include "library/search/search_cache.h"

namespace tolvarin::search {

// What a search takes from a recording's pipeline.json.
struct RecordingState {
    std::optional<RecordingType> kind;
    // The written document the file names, as it names it.
    std::optional<std::string> output;
};

// The kind and named document in a recording's pipeline.json: none when the
// file is missing, cannot be read or does not decode. A file whose size and
// modification time are those of the previous cache's entry is not read
// again; a read one is kept as fresh (unless it could not be read).
RecordingState recording_state(const FolderFiles& files, CacheUse& cache);

}  // namespace tolvarin::search
