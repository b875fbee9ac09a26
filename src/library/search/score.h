#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/search/search_request.h"

namespace tolvarin::search {

// What each place adds to a recording's score for a term found there.
inline constexpr std::uint32_t kTitleWeight = 8;
inline constexpr std::uint32_t kOutputWeight = 4;
inline constexpr std::uint32_t kProjectWeight = 2;
inline constexpr std::uint32_t kTranscriptWeight = 1;

// The folded texts of one recording's four places; a missing one is empty.
struct Places {
    std::string_view title;
    std::string_view output;
    std::string_view project;
    std::string_view transcript;
};

struct Score {
    std::uint32_t score = 0;
    // Where the best match is shown.
    SearchField field = SearchField::Transcript;

    friend bool operator==(const Score&, const Score&) = default;
};

// Nothing unless every term occurs in some place. Each term adds the weight
// of the heaviest place it occurs in, and is shown in the written document
// when it occurs there, else in the transcript, else where it weighed. The
// recording's field is the shown place of highest rank (output, transcript,
// title, project), the earlier term's on a tie.
std::optional<Score> score_terms(const Places& places, const std::vector<std::string>& terms);

}  // namespace tolvarin::search
