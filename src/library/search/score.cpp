/*
 * Scores a recording term by term, and gives up at the first term found in none of the four
 * places. Two separate orders are at work: weights decide how much a term adds, ranks decide which
 * place is shown.
 */
#include "library/search/score.h"

#include "library/search/find_term.h"

namespace tolvarin::search {
namespace {

// The written document is what a reader wants to open first.
int rank(SearchField field) {
    switch (field) {
        case SearchField::Output: return 3;
        case SearchField::Transcript: return 2;
        case SearchField::Title: return 1;
        case SearchField::Project: return 0;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

bool contains(std::string_view text, const std::string& term) { return find_term(text, term) != std::string_view::npos; }

}  // namespace

std::optional<Score> score_terms(const Places& places, const std::vector<std::string>& terms) {
    Score result;
    // Below every rank, so the first term always sets the field.
    int best_rank = -1;
    for (const std::string& term : terms) {
        const bool in_title = contains(places.title, term);
        const bool in_output = contains(places.output, term);
        const bool in_project = contains(places.project, term);
        // The transcript, the longest place, matters only when the written
        // document does not hold the term.
        const bool in_transcript = !in_output && contains(places.transcript, term);

        // Only the heaviest place counts: a term in both title and written document adds 8, not
        // 12.
        std::uint32_t weight = 0;
        if (in_title) {
            weight = kTitleWeight;
        } else if (in_output) {
            weight = kOutputWeight;
        } else if (in_project) {
            weight = kProjectWeight;
        } else if (in_transcript) {
            weight = kTranscriptWeight;
        } else {
            return std::nullopt;
        }
        result.score += weight;

        // A term in title and transcript weighs 8 but is shown in the transcript. If a second term
        // occurs only in the project name, the score is 8 + 2 = 10 and the field stays Transcript,
        // as rank 2 beats 0.
        const SearchField place = in_output       ? SearchField::Output
                                  : in_transcript ? SearchField::Transcript
                                  : in_title      ? SearchField::Title
                                                  : SearchField::Project;
        if (rank(place) > best_rank) {
            best_rank = rank(place);
            result.field = place;
        }
    }
    return result;
}

}  // namespace tolvarin::search
