/*
 * Runs tables of short texts through the Unicode helpers for case mapping, character classes,
 * trimming and UTF-8 checking. Text goes in and comes out as UTF-8 bytes, while the class checks
 * take single code points. Broken bytes do not stop any of them: the conversions put a replacement
 * character in their place, and next_code_point reports them and moves on. The fast validity check
 * is also compared with plain decoding on many generated texts.
 */
#include "core/text/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvarin::text {
namespace {

TEST(CaseMapping, MapsWholeTextWithFullUnicodeRules) {
    struct Case {
        const char* name;
        std::string input;
        std::string lower;
        std::string upper;
    };
    // Literals such as the one for the umlaut are split before a letter because a hex escape takes
    // in every hex digit that follows, and B or e would be read as part of the number. Lengths can
    // change: sharp s in upper case becomes SS, so results cannot be written over the input
    // character by character.
    const Case cases[] = {
        {"ascii", "Inbox", "inbox", "INBOX"},
        {"latin with umlaut", "\xC3\x84" "B", "\xC3\xA4" "b", "\xC3\x84" "B"},
        // Capital I with dot above becomes two code points: i + combining dot.
        {"dotted capital I", "\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
        // Sharp s has no one-letter capital.
        {"sharp s", "Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},
        // A final sigma keeps its final form.
        {"final sigma", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},
        {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xBE", "\xD0\xBF\xD1\x80\xD0\xBE", "\xD0\x9F\xD0\xA0\xD0\x9E"},
        {"empty", "", "", ""},
        {"invalid byte becomes replacement", "A\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_lower(c.input), c.lower);
        EXPECT_EQ(to_upper(c.input), c.upper);
    }
}

// The two classes are independent of each other. A tab is in both, and the zero width space is
// invisible but not white space, so a caller that wants to reject both kinds has to ask both
// questions.
TEST(CharacterClasses, WhiteSpaceAndInvisibleCharacters) {
    struct Case {
        const char* name;
        char32_t c;
        bool white_space;
        bool control_or_format;
    };
    const Case cases[] = {
        {"blank", U' ', true, false},
        {"no-break space", U'\u00A0', true, false},
        {"ideographic space", U'\u3000', true, false},
        {"tab is both", U'\t', true, true},
        {"bell", U'\u0007', false, true},
        {"delete", U'\u007F', false, true},
        {"zero width space", U'\u200B', false, true},
        {"left-to-right mark", U'\u200E', false, true},
        {"soft hyphen", U'\u00AD', false, true},
        {"byte order mark", U'\uFEFF', false, true},
        {"letter", U'a', false, false},
        {"replacement character", U'\uFFFD', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_white_space(c.c), c.white_space);
        EXPECT_EQ(is_control_or_format(c.c), c.control_or_format);
    }
}

// Only the ends are touched: the blank inside a b stays. A zero width space at the start stays
// too, in line with its class above.
TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* name;
        std::string input;
        std::string trimmed;
    };
    const Case cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"ascii blanks", " a b\n", "a b"},
        {"ideographic space at start", "\xE3\x80\x80" "a", "a"},
        {"no-break space at end", "a\xC2\xA0", "a"},
        {"only white space", " \xC2\xA0 ", ""},
        {"zero width space is not white space", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_white_space(c.input), c.trimmed);
        // Trimming only takes away, so an unchanged size means that there was nothing to trim. For
        // the text of white space only, the sizes are 0 and 4, and is_trimmed must be false.
        EXPECT_EQ(is_trimmed(c.input), c.trimmed.size() == c.input.size());
    }
}

// Valid text must come through the lossy conversion unchanged, and broken text gets U+FFFD, the
// bytes EF BF BD, for each broken part.
TEST(Utf8, ValidityAndLossyConversion) {
    struct Case {
        const char* name;
        std::string input;
        bool valid;
        std::string lossy;
    };
    // The number of replacements depends on how far a sequence was well formed. E2 82 is a proper
    // start cut short and gives one. C0 can never start a character, so C0 AF gives two, and A0
    // may not follow ED, so the encoded surrogate gives three. The long texts put the broken byte
    // in the middle or at the very end, past the first eight bytes. The NUL case passes its
    // length, as the text would otherwise stop after the a.
    const Case cases[] = {
        {"ascii", "abc", true, "abc"},
        {"multi-byte", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x99", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x99"},
        {"lone continuation byte", "a\x80" "b", false, "a\xEF\xBF\xBD" "b"},
        {"truncated sequence at end", "a\xE2\x82", false, "a\xEF\xBF\xBD"},
        {"overlong encoding", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two-byte lead without its continuation", "\xC3" "a\xD0", false, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
        {"long text, two-byte characters across eight-byte steps", "abcdefg\u00e9\u00f1 \u0416\u00e9\u00e9 \u20ac\u00e9 tail",
         true, "abcdefg\u00e9\u00f1 \u0416\u00e9\u00e9 \u20ac\u00e9 tail"},
        {"long text, overlong lead", "abcdefg\xC1\x81hijklmno", false, "abcdefg\xEF\xBF\xBD\xEF\xBF\xBDhijklmno"},
        {"long text, continuation without a lead", "abcdefghij\x80klmnop", false, "abcdefghij\xEF\xBF\xBDklmnop"},
        {"long text, lead before ASCII", "abcdefghij\xC3klmnop", false, "abcdefghij\xEF\xBF\xBDklmnop"},
        {"long text, lead at its very end", "abcdefghijklmno\xC3", false, "abcdefghijklmno\xEF\xBF\xBD"},
        {"surrogate encoded", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"embedded NUL is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.input), c.valid);
        EXPECT_EQ(lossy_utf8(c.input), c.lossy);
    }
}

// Long texts mixing ASCII, characters of every length and broken
// sequences, checked as decoding them one character at a time would.
TEST(Utf8, ValidityOfLongMixedTextsAgreesWithDecoding) {
    // Pieces can join into something valid: C3 followed by 80 is one proper character, though each
    // is broken alone. The expected answer therefore has to come from decoding the whole text.
    const std::string pieces[] = {"a",    " ",    "Zq",   "\u00e9", "\u0416", "\u20ac", "\U0001F600", "\xC3", "\x80",
                                  "\xC1", "\xE2", "\xF0\x9F", "\xFF", "\xED\xA0\x80", "word", "\u07FF", "\xC1\x81"};
    // A fixed seed gives the same 5000 texts on each run, so a failure can be repeated.
    std::uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Joins 0 to 29 pieces. With none the text is empty, which counts as valid.
        for (std::uint32_t n = next() % 30; n > 0; --n) text += pieces[next() % std::size(pieces)];
        bool decodes = true;
        // Ends at the first broken sequence, or at the end of the text, since each call moves the
        // offset forward.
        for (std::size_t offset = 0; offset < text.size() && decodes;) decodes = next_code_point(text, offset).has_value();
        ASSERT_EQ(is_valid_utf8(text), decodes) << testing::PrintToString(text);
    }
}

// The four steps take 1, 2, 1 and 4 bytes, so the offset goes from 0 to 1, 3, 4 and 8.
TEST(NextCodePoint, WalksCodePointsAndStepsOverBrokenSequences) {
    const std::string s = "a\xC3\xA4\xFF\xF0\x9F\x8E\x99";
    std::size_t offset = 0;
    EXPECT_EQ(next_code_point(s, offset), U'a');
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(next_code_point(s, offset), U'\u00E4');
    EXPECT_EQ(offset, 3u);
    // The byte FF can start no character, so there is no result, but the offset still moves by
    // one. A loop over broken text would otherwise never end.
    EXPECT_EQ(next_code_point(s, offset), std::nullopt);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(next_code_point(s, offset), U'\U0001F399');
    EXPECT_EQ(offset, s.size());
}

}  // namespace
}  // namespace tolvarin::text
