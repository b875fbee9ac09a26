/*
 * Checks how a typed query becomes the list of terms to search for. Each case compares the whole
 * vector, so the order of the terms matters as well as their text.
 */
#include "library/search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvarin::search {
namespace {

TEST(ParseQuery, FoldsWordsAndPhrasesIntoDistinctTerms) {
    using Terms = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string query;
        Terms terms;
    };
    // Duplicates are judged after folding, and a phrase can repeat a word: in b a B "a" the last
    // two add nothing. Blanks inside a phrase shrink to one space, and its closing quote need not
    // match the opening one.
    const Case cases[] = {
        {"empty", "", Terms{}},
        {"blanks only", " \t\u3000 ", Terms{}},
        {"two double quotes only", "\"\"", Terms{}},
        {"one word in three letter cases", "Crème  CRÈME   crème", Terms{"creme"}},
        {"typographic phrase then a word", "\u201cBudget  Review\u201d Q3", Terms{"budget review", "q3"}},
        {"low opening quote closed by a straight one", "\u201eplan a\" b", Terms{"plan a", "b"}},
        {"unclosed phrase runs to the end", "x \"open phrase ", Terms{"x", "open phrase"}},
        {"quotes at word ends are stripped", "say\" \u00abok\u00bb", Terms{"say", "ok"}},
        {"first appearance order, no duplicates", "b a B \"a\"", Terms{"b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_query(c.query), c.terms);
    }
}

}  // namespace
}  // namespace tolvarin::search
