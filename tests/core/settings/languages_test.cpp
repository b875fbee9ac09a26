/*
 * Checks the language table and the rule for which setting values are accepted, using fixed
 * positions in the table and a list of accepted and refused strings.
 */
#include "core/settings/languages.h"

#include <set>

#include <gtest/gtest.h>

namespace tolvarin::languages {
namespace {

TEST(Languages, TableHasOneHundredUniqueCodesInWhisperOrder) {
    std::set<std::string_view> codes;
    // A repeated code collapses in the set, so 100 entries with one duplicate would count 99.
    for (const Language& l : LANGUAGES) codes.insert(l.code);
    EXPECT_EQ(codes.size(), 100u);
    EXPECT_EQ(LANGUAGES.front().code, "en");
    EXPECT_EQ(LANGUAGES[1].name, "Chinese");
    EXPECT_EQ(LANGUAGES[80].name, "Haitian Creole");
    EXPECT_EQ(LANGUAGES.back().code, "yue");
    EXPECT_EQ(LANGUAGES.back().name, "Cantonese");
}

TEST(Languages, ValidValuesAreAutoOrAnExactCode) {
    struct Case {
        const char* value;
        bool valid;
    };
    // Matching is exact: case, a region suffix or a trailing blank is enough for refusal.
    for (const Case& c : {Case{"auto", true}, Case{"en", true}, Case{"haw", true}, Case{"yue", true},
                          Case{"jw", true}, Case{"EN", false}, Case{"en-US", false}, Case{"Auto", false},
                          Case{"", false}, Case{"en ", false}, Case{"English", false}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_valid_language(c.value), c.valid);
    }
}

}  // namespace
}  // namespace tolvarin::languages
