#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/recording_type.h"
#include "library/search/snippet.h"

namespace tolvarin::search {

// What a search asks for.
struct SearchRequest {
    std::string query{};
    // Only recordings of these kinds; empty is every kind.
    std::vector<RecordingType> kinds{};
    // Only this project (its name in any letter case).
    std::optional<std::string> project{};
    // Only archived recordings, and those of archived projects. Off, archived
    // ones are found as well.
    bool archived_only = false;
    // How many hits to answer: 100 when not given, at least 1, at most 500.
    std::optional<std::uint32_t> limit{};

    friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};

// Where a recording's best match is: the tab the recording opens on.
enum class SearchField { Title, Output, Transcript, Project };

struct SearchHit {
    std::string project;  // the project folder's name as on disk
    std::string folder;   // the recording folder's name
    std::optional<std::string> title;
    // None when the recording has no readable pipeline.json.
    std::optional<RecordingType> kind;
    // The recording, or its project, is archived.
    bool archived = false;
    SearchField field = SearchField::Transcript;
    // A line of the written document or the transcript around the first match.
    std::vector<SnippetPart> snippet;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchResults {
    std::vector<SearchHit> hits;
    // Every matching recording, also those past the limit.
    std::uint32_t total = 0;
    // The folded terms, for marking matches in the document view.
    std::vector<std::string> terms;

    friend bool operator==(const SearchResults&, const SearchResults&) = default;
};

}  // namespace tolvarin::search
