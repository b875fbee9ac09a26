/*
 * Checks how a search result is shown: snippet() turns a text and its search terms into parts
 * flagged as hit or plain, and keep_edges() tidies the white space of one piece. The tests on long
 * texts rest on numbered_words(), where word i starts at character 5 * i, so the expected window
 * edges can be worked out by hand. Parts are compared whole, so both text and flag must match.
 */
#include "library/search/snippet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvarin::search {
namespace {

// One character but three bytes in UTF-8; the texts are compared as bytes, so three full stops
// would not match.
const std::string kEllipsis = "\u2026";

// "w000 w001 ...": words of five characters with a space after each.
std::string numbered_words(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        // The width is fixed for 0 to 999 only; from 1000 on a word is longer and word i no longer
        // starts at 5 * i.
        char word[8];
        std::snprintf(word, sizeof word, "w%03d", i);
        // The space goes between words, not after the last, so expected texts add their own " "
        // beside a match.
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::string joined(const std::vector<SnippetPart>& parts) {
    std::string out;
    for (const SnippetPart& p : parts) out += p.text;
    return out;
}

TEST(Snippet, BuildsTheWindowAroundTheFirstMatch) {
    using Parts = std::vector<SnippetPart>;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> terms;
        Parts parts;
    };
    const std::string short_text = "The team met to go over the budget for next year";  // 49 characters
    // Hits are merged ranges of the source: in "a budgetreview b" the terms cover 2 to 8 and 5 to
    // 11, which gives the one hit 2 to 11, "budgetrev".
    const Case cases[] = {
        {"short text: whole window, no ellipsis", short_text, {"team"},
         Parts{{"The ", false}, {"team", true}, {" met to go over the budget for next year", false}}},
        {"every occurrence of every term is marked", "Budget, budget and more BUDGET", {"budget"},
         Parts{{"Budget", true}, {", ", false}, {"budget", true}, {" and more ", false}, {"BUDGET", true}}},
        {"overlapping terms merge into one hit", "a budgetreview b", {"budget", "getrev"},
         Parts{{"a ", false}, {"budgetrev", true}, {"iew b", false}}},
        {"touching terms merge into one hit", "xx budgetreview", {"budget", "review"},
         Parts{{"xx ", false}, {"budgetreview", true}}},
        {"match on folded text marks the source characters", "Le Crème brûlée", {"creme brulee"},
         Parts{{"Le ", false}, {"Crème brûlée", true}}},
        {"white space inside a hit collapses", "say budget\n\treview now", {"budget review"},
         Parts{{"say ", false}, {"budget review", true}, {" now", false}}},
        {"no term found in a short text", "nothing here", {"zzz"}, Parts{{"nothing here", false}}},
        {"empty text", "", {"x"}, Parts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snippet(c.text, c.terms), c.parts);
    }
}

TEST(Snippet, CutsLongTextsAtWordsWithEllipses) {
    // The match is w040, 200 characters in; 500 more characters follow.
    const std::string text = numbered_words(0, 140);
    ASSERT_EQ(text.find("w040"), 200u);
    const std::vector<SnippetPart> parts = snippet(text, {"w040"});
    ASSERT_EQ(parts.size(), 3u);
    // 60 characters back is the middle of w028; the window starts at w029.
    EXPECT_EQ(parts[0], (SnippetPart{kEllipsis + numbered_words(29, 11) + " ", false}));
    EXPECT_EQ(parts[1], (SnippetPart{"w040", true}));
    EXPECT_TRUE(parts[2].text.ends_with(kEllipsis));
    EXPECT_FALSE(parts[2].hit);
    // 160 characters from the match end in the middle of w072; the window
    // ends at the space before it.
    EXPECT_EQ(parts[2].text, " " + numbered_words(41, 31) + kEllipsis);
}

TEST(Snippet, WithoutAMatchShowsTheStartCutAtWhiteSpace) {
    const std::string text = numbered_words(0, 100);
    const std::vector<SnippetPart> parts = snippet(text, {"absent"});
    ASSERT_EQ(parts.size(), 1u);
    // 32 words take 32 * 5 - 1 = 159 characters, and w032 would start at 160.
    EXPECT_EQ(parts[0], (SnippetPart{numbered_words(0, 32) + kEllipsis, false}));
    // With no white space to cut at, the cut falls at 160 characters, inside the word.
    EXPECT_EQ(joined(snippet(std::string(300, 'x'), {"absent"})), std::string(160, 'x') + kEllipsis);
}

TEST(KeepEdges, CollapsesWordsAndKeepsOneSpaceAtEachEdge) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    // An edge without white space gets none, but an empty text gives one space, as white space
    // alone does.
    const Case cases[] = {
        {"inner runs collapse", "a \t b", "a b"},
        {"edges kept as one space", "\n a  b\u00a0\u00a0", " a b "},
        {"white space alone", " \t ", " "},
        {"empty", "", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keep_edges(c.text), c.kept);
    }
}

}  // namespace
}  // namespace tolvarin::search
