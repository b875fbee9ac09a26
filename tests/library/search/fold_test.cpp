/*
 * Checks the folding that makes search text comparable, in its two forms: fold gives the text
 * alone, and fold_mapped also gives, for each folded byte, the offset of the source character it
 * came from. Fixed examples come first, then properties of the map, then comparisons with
 * expectations built here from is_white_space, replacement and ICU's u_tolower. Those comparisons
 * apply the rules in one order: white space, the table, dropped marks, lower-casing. The last test
 * compares the white space set itself with the one in core/text.
 */
#include "library/search/fold.h"
#include "library/search/fold_table.h"
#include "library/search/white_space.h"

#include "core/text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvarin::search {
namespace {

// Encodes one code point. U8_APPEND moves n on by the bytes written, and the buffer has room for
// the longest form. The error flag is required by the macro but not read: a surrogate would set it
// and add nothing, so the loop over characters below skips those.
std::string utf8(char32_t c) {
    char buf[U8_MAX_LENGTH];
    std::int32_t n = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    return std::string(buf, static_cast<std::size_t>(n));
}

// Continuation bytes in UTF-8 have the form 10xxxxxx, which the mask turns into 0x80. The size
// check comes first, so an offset at the end of the text is not a start.
bool is_char_start(const std::string& s, std::uint32_t offset) {
    return offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80;
}

TEST(Fold, FoldsByTheTableAndLowerCases) {
    struct Case {
        const char* name;
        std::string source;
        std::string folded;
    };
    const Case cases[] = {
        {"accents and collapsed white space", "  Crème \t Brûlée \n ", "creme brulee"},
        {"Cyrillic by the table", "Ђорђе шећер ЋУ", "djordje secer cu"},
        {"Latin letters with strokes and ligatures", "ŁÓDŹ Straße ŒUVRE Æ", "lodz strasse oeuvre ae"},
        {"quotes, dashes and apostrophes", "\u201cHi\u201d \u2014 it\u2019s \u00abok\u00bb \u2212 \u2032",
         "\"hi\" - it's \"ok\" - '"},
        {"soft hyphen and byte order mark dropped", "\ufeffdis\u00adcuss", "discuss"},
        {"hard and soft signs dropped", "Объявление ПЕНЬ", "objavlenie pen"},
        {"combining marks dropped", "Cre\u0300me", "creme"},
        {"unlisted Latin letters only lower-cased", "\u011c\u0128", "\u011d\u0129"},
        {"Greek lower-cased", "ΣΟΦΙΑ", "σοφια"},
        {"the table comes before lower-casing", "\u0130STANBUL", "istanbul"},
        {"space after a dropped character is written again", "a \u200b b", "a  b"},
        {"unusual white space collapses", "a\u00a0\u3000\u2029b\u0085", "a b"},
        {"only white space", " \t\u00a0", ""},
        {"dropped character at the start keeps leading space out", "\u200b  x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fold(c.source), c.folded);
        // Both forms run on the same cases, because a match found in one text must hold in the
        // other.
        EXPECT_EQ(fold_mapped(c.source).text, c.folded);
    }
}

TEST(Fold, MapsEachFoldedByteToItsSourceCharacter) {
    const std::string source = "  Crème  Brûlée ";
    const FoldedText f = fold_mapped(source);
    ASSERT_EQ(f.text, "creme brulee");
    ASSERT_EQ(f.map.size(), f.text.size());
    EXPECT_EQ(f.map[0], 2u);                   // C
    EXPECT_EQ(f.map[2], source.find("è"));     // e from è
    // In the source, C is at 2, è takes bytes 4 and 5, and the two spaces are at 8 and 9. The
    // single folded space maps to 8, and b to 10.
    EXPECT_EQ(f.map[5], source.find("  B"));   // the first of the run of spaces
    EXPECT_EQ(f.map[6], source.find("B"));

    const FoldedText ss = fold_mapped("aßb");
    EXPECT_EQ(ss.text, "assb");
    // The ß takes source bytes 1 and 2 and folds to two letters, which both map to 1; b follows at
    // 3.
    EXPECT_EQ(ss.map, (std::vector<std::uint32_t>{0, 1, 1, 3}));
}

TEST(Fold, EveryMappedOffsetFallsOnACharacterStart) {
    // Mixed scripts, characters that fold to several bytes or to none, runs
    // of white space of every width; rotated so each character starts the
    // text once.
    const std::string pieces[] = {"A",      "é",  "ß",     "Ж",  "щ",      "Ђ",  "\u0130", "\u200b", "\u00ad",
                                  "\u3000", " ",  "\u201c", "Œ", "\u0301", "😀", "漢",    "\t",     "Σ"};
    for (std::size_t rotate = 0; rotate < std::size(pieces); ++rotate) {
        std::string source;
        for (std::size_t i = 0; i < 3 * std::size(pieces); ++i) source += pieces[(i + rotate) % std::size(pieces)];
        const FoldedText f = fold_mapped(source);
        ASSERT_EQ(f.map.size(), f.text.size());
        for (std::size_t i = 0; i < f.map.size(); ++i) {
            ASSERT_TRUE(is_char_start(source, f.map[i])) << "rotation " << rotate << " byte " << i;
            if (i > 0) {
                // Offsets may repeat, as when one character folds to several bytes, but must not
                // go back.
                ASSERT_LE(f.map[i - 1], f.map[i]);
            }
        }
    }
}

// Every character of the Basic Multilingual Plane folds, between two letters,
// as the rules say for that one character, whichever path folding takes
// for it (ASCII, the two-byte table, or decoding).
TEST(Fold, EachCharacterFoldsByTheRules) {
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are not characters and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string expected;
        if (is_white_space(c)) {
            expected = " ";
        } else if (const std::optional<std::string_view> text = replacement(c)) {
            expected = *text;
        } else if (!((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D))) {
            // An unlisted character in U+0300 to U+036F or U+200B to U+200D skips this branch and
            // leaves expected empty, so the folded text is just "xy".
            expected = utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        }
        // The letters on both sides keep a space from being trimmed at an end: a tab gives "x y".
        const std::string source = "x" + utf8(c) + "y";
        ASSERT_EQ(fold(source), "x" + expected + "y") << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(fold_mapped(source).text, "x" + expected + "y") << std::hex << static_cast<std::uint32_t>(c);
    }
}

// Folding as the rules put it, a character at a time.
std::string fold_one_by_one(const std::string& source) {
    std::string out;
    bool after_space = false;
    std::size_t offset = 0;
    while (offset < source.size()) {
        // The call moves offset on, which is what ends the loop. Bytes that do not decode, such as
        // a lone 0xff, count as U+FFFD.
        const char32_t c = text::next_code_point(source, offset).value_or(0xFFFD);
        if (is_white_space(c)) {
            if (!out.empty() && !after_space) out += ' ';
            // Leading white space leaves out empty, so the flag stays false and no space is
            // written before the first text.
            after_space = !out.empty();
            continue;
        }
        after_space = false;
        if (const std::optional<std::string_view> text = replacement(c)) {
            out += *text;
        } else if (!((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D))) {
            out += utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Long mixed texts, where folding takes runs of ASCII several bytes at a
// time: capitals next to the letters around them, white space of every
// kind alone and in runs, control characters and the ASCII edges of the
// letter ranges.
TEST(Fold, MixedTextsFoldAsOneCharacterAtATime) {
    const std::string pieces[] = {"a",  "Z",  "A",  "z",  "@",  "[",  "`",  "{",  "\x7f", "\x01", " ",     "  ",
                                  "\t", "\n", "\r", "é",  "Ж",  "Щ",  "ß",  "\u00a0", "\u200b", "\u2014", "😀", "漢",
                                  "word", "Mixed", "09", "\xff"};
    std::uint32_t seed = 12345;
    // The fixed seed gives the same texts on every run. Unsigned arithmetic wraps without
    // undefined behaviour, and the shift discards the low bits, which repeat with short periods in
    // such a generator.
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        for (std::uint32_t n = next() % 40; n > 0; --n) source += pieces[next() % std::size(pieces)];
        const std::string expected = fold_one_by_one(source);
        ASSERT_EQ(fold(source), expected) << "source: " << source;
        const FoldedText mapped = fold_mapped(source);
        ASSERT_EQ(mapped.text, expected) << "source: " << source;
        ASSERT_EQ(mapped.map.size(), mapped.text.size());
    }
}

TEST(WhiteSpace, SpelledOutSetIsUnicodeWhiteSpace) {
    // Nothing is encoded here, so the loop takes in the surrogates too and runs to the last code
    // point.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_white_space(c), text::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace tolvarin::search
