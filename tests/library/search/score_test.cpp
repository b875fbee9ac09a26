/*
 * Checks how the places where terms occur give a recording its score and the field shown for it.
 * The two are settled separately: weights add up over the terms, while the shown field follows a
 * ranking of its own, so the heaviest place need not be the one shown.
 */
#include "library/search/score.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvarin::search {
namespace {

TEST(ScoreTerms, WeighsEachTermByItsHeaviestPlaceAndShowsTheBestRankedOne) {
    using F = SearchField;
    struct Case {
        const char* name;
        Places places;
        std::vector<std::string> terms;
        std::optional<Score> score;
    };
    // Places are listed as title, output, project, transcript, weighing 8, 4, 2 and 1. A term
    // counts once, at its heaviest place: budget in both title and output gives 8, not 12. With
    // budget in the title and q3 in the transcript the sum is 8 + 1 = 9, yet the transcript is
    // shown.
    const Case cases[] = {
        {"title and transcript: weight from the title, shown in the transcript",
         {"budget plan", "", "inbox", "we said q3"}, {"budget", "q3"}, Score{9, F::Transcript}},
        {"transcript only", {"", "", "inbox", "the budget"}, {"budget"}, Score{1, F::Transcript}},
        {"title only", {"budget", "", "", "nothing"}, {"budget"}, Score{8, F::Title}},
        {"project only", {"", "", "budget", ""}, {"budget"}, Score{2, F::Project}},
        {"output beats the transcript for display", {"", "budget", "", "budget"}, {"budget"},
         Score{4, F::Output}},
        {"title and output: title weight, output shown", {"budget", "budget", "", ""}, {"budget"},
         Score{8, F::Output}},
        {"project and transcript: project weight, transcript shown", {"", "", "budget", "budget"}, {"budget"},
         Score{2, F::Transcript}},
        {"higher rank of a later term wins", {"a", "b", "", ""}, {"a", "b"}, Score{12, F::Output}},
        {"equal ranks keep the earlier term's place", {"a", "", "b", ""}, {"a", "b"}, Score{10, F::Title}},
        {"a missing term drops the recording", {"a", "a", "a", "a"}, {"a", "zzz"}, std::nullopt},
        {"substring match", {"", "", "", "budgets"}, {"budget"}, Score{1, F::Transcript}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(score_terms(c.places, c.terms), c.score);
    }
}

}  // namespace
}  // namespace tolvarin::search
