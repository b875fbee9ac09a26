#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/recording_type.h"
#include "core/storage/recording_folders.h"
#include "library/search/search_cache.h"
#include "library/search/search_request.h"

namespace tolvarin::search {

// One matching recording, before the hits are cut to the limit.
struct Candidate {
    std::string project;
    std::string folder;
    storage::FolderKey key;
    std::filesystem::path dir;
    std::optional<std::string> title;
    std::optional<std::filesystem::path> output;
    std::uint32_t score = 0;
    std::optional<RecordingType> kind;
    bool archived = false;
    SearchField field = SearchField::Transcript;
};

// A project being searched: its folder open for looking up its recordings'
// files, its name as on disk and folded, and whether it is archived.
struct SearchedProject {
    int fd = -1;
    std::string dir;
    std::string name;
    std::string folded_name;
    bool archived = false;
};

// An entry of a project's folder: its name and its type as the listing gave
// it (DT_UNKNOWN when the file system tells none).
struct FolderEntry {
    std::string name;
    unsigned char type;
};

// The candidate for one entry of a project's folder, when it is a recording
// folder that the request keeps and in which every term occurs.
std::optional<Candidate> match_recording(const SearchedProject& project, const FolderEntry& entry,
                                         const SearchRequest& request, const std::vector<std::string>& terms,
                                         CacheUse& cache);

}  // namespace tolvarin::search
