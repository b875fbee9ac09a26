#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/openai/best_of.h"

namespace tolvarin::pipeline::best_of {
namespace {

Candidate text(std::string t) { return {std::move(t), std::nullopt}; }
Candidate scored(std::string t, std::vector<double> logprobs) { return {std::move(t), std::move(logprobs)}; }

TEST(BestOfSelect, ChoosesTheCandidateThatAgreesBestOrIsMostConfident) {
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"no candidates", {}, std::nullopt},
        {"all blank: the first", {text(""), text("  \n"), text("\t")}, 0},
        {"two equal copies and another text: the earlier copy",
         {text("the quick brown fox"), text("the quick brown fox"), text("a lazy dog sleeps")}, 0},
        {"two different texts tie: the first", {text("one two three"), text("four five six")}, 0},
        {"the majority wins over an earlier outlier",
         {text("the quick brown box jumps"), text("the quick brown fox jumps"), text("the quick brown fox jumps")},
         1},
        {"a blank candidate is never chosen over text", {text(" "), text("some words"), text("some words")}, 1},
        {"a single text among blanks", {text(""), text(""), text("only this")}, 2},
        {"every text has log-probabilities: the highest mean",
         {scored("a b", {-0.5, -0.5}), scored("c d", {-0.1, -0.3}), scored("a b", {-1.0})}, 1},
        {"a blank candidate without log-probabilities does not matter",
         {text("   "), scored("x", {-0.9}), scored("y", {-0.1})}, 2},
        {"one text without log-probabilities: agreement decides",
         {scored("x y z", {-2.0}), text("x y z"), scored("q r s", {-0.001})}, 0},
        {"equal means: the earlier", {scored("a", {-0.25, -0.75}), scored("b", {-0.5})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select(c.candidates), c.chosen);
    }
}

TEST(BestOfWords, SplitsAtEverythingButLettersAndNumbersAndLowerCases) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"punctuation and case", "Hello, World!", {"hello", "world"}},
        {"numbers are words", "Room 101 at 9:30", {"room", "101", "at", "9", "30"}},
        {"non-ASCII letters", "\u00c4PFEL und \u00dfo", {"\u00e4pfel", "und", "\u00dfo"}},
        {"full lower-casing", "\u0130STANBUL", {"i\u0307stanbul"}},
        {"Cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440",
         {"\u043f\u0440\u0438\u0432\u0435\u0442", "\u043c\u0438\u0440"}},
        {"apostrophes and hyphens split", "don't re-run", {"don", "t", "re", "run"}},
        {"nothing but blanks and marks", "  ... !? ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words(c.text), c.words);
    }
}

TEST(BestOfSimilarity, IsOneMinusTheWordEditDistanceOverTheLongerLength) {
    struct Case {
        const char* name;
        std::vector<std::string> a;
        std::vector<std::string> b;
        double similarity;
    };
    const Case cases[] = {
        {"two empty lists", {}, {}, 1.0},
        {"one empty list", {}, {"word"}, 0.0},
        {"middle word differs", {"one", "two", "three"}, {"one", "too", "three"}, 2.0 / 3.0},
        {"one word missing", {"a", "b", "c", "d"}, {"a", "c", "d"}, 0.75},
        {"nothing in common", {"a", "b"}, {"c", "d"}, 0.0},
        {"words compare byte for byte", {"Word"}, {"word"}, 0.0},
        {"swapped words cost two", {"a", "b"}, {"b", "a"}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(similarity(c.a, c.b), c.similarity);
        EXPECT_DOUBLE_EQ(similarity(c.b, c.a), c.similarity);
    }
}

TEST(BestOfSimilarity, IgnoresCaseAndPunctuationOfTheTexts) {
    EXPECT_DOUBLE_EQ(similarity(words("Hello, there World!"), words("hello there world")), 1.0);
}

TEST(BestOfJoin, TrimsDropsEmptyTextsAndJoinsWithOneEmptyLine) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string joined;
    };
    const Case cases[] = {
        {"blank texts dropped", {"  first \n", "", " \t", "second"}, "first\n\nsecond"},
        {"nothing", {}, ""},
        {"only blanks", {" ", "\n"}, ""},
        {"Unicode white space is trimmed", {"\u00a0word\u3000"}, "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join(c.texts), c.joined);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline::best_of
