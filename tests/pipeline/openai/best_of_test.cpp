/*
 * Tests the choice of one answer out of several candidates for the same speech. words cuts a text
 * into lower-case words, similarity compares two such lists, and select returns the index of the
 * candidate to keep, by log-probabilities if all non-blank texts have them and by agreement
 * otherwise. join is separate and puts texts together into one. One test also bounds the work
 * select does on very long answers, measured by a step counter and not by time.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/openai/best_of.h"

namespace tolvarin::pipeline::best_of {
namespace {

// Leaves the log-probabilities as nullopt, which makes select fall back to agreement as soon as
// one non-blank candidate is built this way.
Candidate text(std::string t) { return {std::move(t), std::nullopt}; }
Candidate scored(std::string t, std::vector<double> logprobs) { return {std::move(t), std::move(logprobs)}; }

TEST(BestOfSelect, ChoosesTheCandidateThatAgreesBestOrIsMostConfident) {
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::optional<std::size_t> chosen;
    };
    // In the majority case "box" differs in one word of five, so it is 0.8 similar to both others,
    // while those are 1.0 similar to each other, and index 1 wins. With log-probabilities the
    // means -0.5, -0.2 and -1.0 choose index 1. If one text lacks them, even a mean of -0.001 does
    // not count and the two equal texts win. Ties go to the lower index; -0.25 and -0.75 average
    // to exactly -0.5, so that tie does not hang on rounding.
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

// `count` words of `length` letters that end in the 26 letters in turn, so
// that two words are told apart only at their last letter.
std::vector<std::string> best_of_lettered_words(std::size_t count, std::size_t length) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // For length 3 and k = 27 this gives "qqb". length must be at least 1, as length - 1 would
        // wrap around for 0.
        out.push_back(std::string(length - 1, 'q') + static_cast<char>('a' + k % 26));
    }
    return out;
}

std::string best_of_spaced(const std::vector<std::string>& words) {
    std::string out;
    // Appends in place, without a temporary string for each word. Each word costs its length plus
    // one byte, which is why the word counts below divide by 2 and by 1001.
    for (const std::string& word : words) (out += word) += ' ';
    return out;
}

// Answers of 1 MiB each, far longer than speech, in the shapes that cost the
// comparison most: as many words as the bytes hold, and long words of one
// length, which are read to their end whenever they meet. The choice is the
// answer the others agree with, as on short ones, and costs a few dozen steps
// for each byte of the answers, where setting every word against every other
// costs hundreds of thousands. A near copy's similarity is still the share of
// its words that agree, also when a few words are missing and every word
// after them has moved.
TEST(BestOfSelect, ChoosesAmongLongAnswersInWorkInProportionToTheirLength) {
    constexpr std::size_t kAnswerBytes = 1 << 20;
    constexpr std::uint64_t kStepsPerByte = 64;
    const std::vector<std::string> letters = best_of_lettered_words(kAnswerBytes / 2, 1);
    std::vector<std::string> letters_replaced = letters;
    // The generated words use the letters a to z, so "0" differs from whatever it replaces.
    // Positions 0, 1000, up to 524,000 make 525 replacements among 524,288 words, the same as the
    // rounded-up division in the table.
    for (std::size_t k = 0; k < letters.size(); k += 1000) letters_replaced[k] = "0";
    std::vector<std::string> letters_shortened = letters;
    // Erases positions 50, 40, 30, 20 and 10, from the back, so that an erase does not shift the
    // positions still to come.
    for (std::size_t k = 5; k > 0; --k) {
        letters_shortened.erase(letters_shortened.begin() + static_cast<std::ptrdiff_t>(10 * k));
    }
    const std::vector<std::string> long_words = best_of_lettered_words(kAnswerBytes / 1001, 1000);
    std::vector<std::string> long_words_replaced = long_words;
    for (std::size_t k = 0; k < long_words.size(); k += 100) long_words_replaced[k] = std::string(1000, '0');

    struct Case {
        const char* name;
        // References spare copying lists of up to half a million words; the lists are declared
        // above and outlive the table.
        const std::vector<std::string>& answer;
        const std::vector<std::string>& near_copy;
        std::size_t differences;
    };
    const Case cases[] = {
        {"one-letter words, every thousandth another", letters, letters_replaced, (letters.size() + 999) / 1000},
        {"one-letter words, five missing near the start", letters, letters_shortened, 5},
        {"words of 1000 letters, every hundredth another", long_words, long_words_replaced,
         (long_words.size() + 99) / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = best_of_spaced(c.answer);
        // The near copy stands first, so choosing index 1 shows that agreement decided and not
        // position; of the two equal answers the earlier one must win.
        const std::vector<Candidate> candidates = {text(best_of_spaced(c.near_copy)), text(answer), text(answer)};
        // The counter is not reset, so the cost is the difference of two readings. The second is
        // taken before similarity is called below, which keeps that call out of the count.
        const std::uint64_t before = comparison_steps();
        EXPECT_EQ(select(candidates), 1u);
        const std::uint64_t steps = comparison_steps() - before;
        const std::uint64_t bytes = candidates[0].text.size() + 2 * answer.size();
        EXPECT_LE(steps, kStepsPerByte * bytes) << bytes << " bytes";
        // The expected value is the share of unchanged words, such as 1 - 5 / 524,288 for the five
        // missing ones. The answer is at least as long as its near copy, so its size is the
        // divisor.
        EXPECT_DOUBLE_EQ(similarity(c.near_copy, c.answer),
                         1.0 - static_cast<double>(c.differences) / static_cast<double>(c.answer.size()));
    }
}

TEST(BestOfWords, SplitsAtEverythingButLettersAndNumbersAndLowerCases) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> words;
    };
    // Lower-casing can lengthen a word: U+0130 becomes "i" and the combining dot U+0307, and that
    // dot must not split the word. Digits stay together but are cut at other signs, so "9:30"
    // gives "9" and "30".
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
    // One changed word of three gives 1 - 1/3, and one missing of four gives 1 - 1/4. A swap
    // counts as two edits, so for two words nothing is left. Two empty lists have no length to
    // divide by and count as equal.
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
        // The order of the arguments must not matter, also when the lists differ in length.
        EXPECT_DOUBLE_EQ(similarity(c.b, c.a), c.similarity);
    }
}

TEST(BestOfSimilarity, IgnoresCaseAndPunctuationOfTheTexts) {
    // similarity compares words byte for byte, so it is words that removes case and punctuation;
    // texts must pass through it first.
    EXPECT_DOUBLE_EQ(similarity(words("Hello, there World!"), words("hello there world")), 1.0);
}

TEST(BestOfJoin, TrimsDropsEmptyTextsAndJoinsWithOneEmptyLine) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string joined;
    };
    // Texts are trimmed before the empty ones are dropped, so " \t" leaves no gap in the result.
    // U+00A0 and U+3000 take several bytes in UTF-8, so trimming single ASCII blanks would not be
    // enough.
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
