/*
 * Checks a filter built from a text that tells whether a piece may occur in it. It must let
 * through each piece that is there, since a wrong refusal would lose a match, while letting an
 * absent word through is tolerated if rare. The second test also limits its size.
 */
#include "library/search/gram_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tolvarin::search {
namespace {

TEST(GramFilter, LetsThroughEveryPieceOfItsText) {
    const std::string texts[] = {
        "",
        "ab",
        "the quarterly forecast review, then budget items: q3 and q4.",
        "creme brulee - \"quoted\" ' ivan petrovic \xce\xb1\xce\xb2\xce\xb3 \xe2\x80\xa6 end",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const GramFilter filter(text);
        for (std::size_t from = 0; from < text.size(); ++from) {
            for (std::size_t size = 1; from + size <= text.size(); ++size) {
                ASSERT_TRUE(filter.may_contain(std::string_view(text).substr(from, size)))
                    << text.substr(from, size);
            }
        }
        // Too short to rule out.
        EXPECT_TRUE(filter.may_contain("zq"));
    }
}

TEST(GramFilter, RulesOutMostWordsThatAreNotThere) {
    std::mt19937 random(3);
    // The text's words from the first half of the alphabet, the absent
    // ones from the second.
    const auto word = [&](char first, int size) {
        // Both ends count, so 'a' gives a to m and 'n' gives n to z: absent words share no letter
        // with the text.
        std::uniform_int_distribution<int> letter(first, first + 12);
        std::string w;
        for (int i = 0; i < size; ++i) w += static_cast<char>(letter(random));
        return w;
    };
    std::string text;
    while (text.size() < 20000) text += word('a', 2 + static_cast<int>(text.size() % 7)) + " ";
    const GramFilter filter(text);
    EXPECT_LE(filter.bytes(), text.size() / 16);

    int let_through = 0;
    for (int i = 0; i < 1000; ++i) {
        if (filter.may_contain(word('n', 5))) ++let_through;
    }
    // Fewer than 50 of 1000 absent words may pass, which is under 5 percent.
    EXPECT_LT(let_through, 50);
}

}  // namespace
}  // namespace tolvarin::search
