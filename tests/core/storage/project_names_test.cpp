/*
 * Holds the rules for project names in tables of cases: what validate_project_name accepts and in
 * what form it answers, what it refuses and with which message, which words is_windows_reserved
 * takes for device names, and when names_match takes two spellings for one name. Each test walks
 * its own table, and SCOPED_TRACE adds the case's name to a failure, as the line alone would not
 * tell the cases apart. Non-ASCII text is written as UTF-8 byte escapes, which keeps composed and
 * decomposed spellings distinct in the source.
 */
#include "core/storage/project_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvarin::storage {
namespace {

// Joins n copies of part; zero or a negative n gives an empty string. It serves to land close to
// the 64-byte limit: 21 copies of a three-byte character make 63 bytes, 22 make 66.
std::string repeat(std::string_view part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

TEST(ValidateProjectName, AcceptsNamesUnchanged) {
    struct Case {
        const char* name;
        std::string input;
    };
    // The limit counts bytes, not characters, and 64 itself still passes. A literal is split after
    // an escape where the next letter is a hex digit: without the split, the A between the fillers
    // would be read as part of the escape before it.
    const Case cases[] = {
        {"default project", "Inbox"},
        {"inner blanks", "Team  Meetings 2024"},
        {"dot inside", "notes.v2"},
        {"64 ascii bytes", repeat("a", 64)},
        {"21 three-byte characters (63 bytes)", repeat("\xE2\x82\xAC", 21)},
        {"non-ascii letters", "\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC"},
        {"COM0 is not a device", "COM0"},
        {"LPT0 is not a device", "LPT0"},
        {"CONSOLE is longer than CON", "CONSOLE"},
        {"COM10 is longer than four bytes", "COM10"},
        {"templates inside a longer name", "my templates"},
        {"hidden-looking dot later", "a.b.c"},
        {"composed accent", "Caf\xC3\xA9"},
        {"a letter among fillers", "\xE3\x85\xA4" "A" "\xE3\x85\xA4"},
        {"braille pattern with dots", "\xE2\xA0\x81"},
        // Only looks like the reserved name: a Cyrillic "\u0435".
        {"templates with a Cyrillic e", "t\xD0\xB5mplates"},
        {"an emoji", "Launch \xF0\x9F\x9A\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = validate_project_name(c.input);
        // Ends the test before *r reads a result without a value. The streamed part is evaluated
        // only when the check fails, so r.error() is not called on a success.
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, c.input);
    }
}

TEST(ValidateProjectName, AnswersTheComposedForm) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Composing shortens the bytes: e plus the combining acute is three bytes and becomes two, and
    // three jamo of nine bytes become one syllable of three.
    const Case cases[] = {
        {"e with a combining acute", "Cafe\xCC\x81", "Caf\xC3\xA9"},
        {"Hangul jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},
        // 66 bytes as typed, 44 composed: the rules judge the composed form.
        {"long only before composing", repeat("e\xCC\x81", 22), repeat("\xC3\xA9", 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = validate_project_name(c.input);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, c.expected);
    }
}

TEST(ValidateProjectName, RefusesWithTheReason) {
    struct Case {
        const char* name;
        // A std::string because the NUL case needs its explicit length of 3; as a C string it
        // would end after the first letter.
        std::string input;
        // A device name is quoted as typed but without its extension, so "aux.notes" reports "aux"
        // and "Lpt9" keeps its capital, while "TEMPLATES" is reported as "templates". Backslash
        // and NUL appear escaped.
        std::string message;
    };
    // Inputs that break several rules fix which one is reported, so reordering the checks changes
    // messages. Outer whitespace comes before the control and visible-character rules, as the
    // trailing newline and the three blanks show. Separators and invisible characters go by
    // position: whichever stands first in the name is reported. Two dots come before the leading
    // dot.
    const Case cases[] = {
        {"empty", "", "Project name is empty"},
        {"leading blank", " Inbox", "Project name must not start or end with whitespace"},
        {"trailing newline", "Inbox\n", "Project name must not start or end with whitespace"},
        {"ideographic space at end", "Inbox\xE3\x80\x80", "Project name must not start or end with whitespace"},
        {"only blanks", "   ", "Project name must not start or end with whitespace"},
        {"65 ascii bytes", repeat("a", 65), "Project name is longer than 64 bytes"},
        {"22 three-byte characters (66 bytes)", repeat("\xE2\x82\xAC", 22), "Project name is longer than 64 bytes"},
        {"slash", "a/b", "Project name must not contain '/'"},
        {"colon", "a:b", "Project name must not contain ':'"},
        {"backslash", "a\\b", "Project name must not contain '\\\\'"},
        {"NUL", std::string("a\0b", 3), "Project name must not contain '\\0'"},
        {"first forbidden character wins", "a:b/c", "Project name must not contain ':'"},
        {"separator before an invisible one", "a/\xE2\x80\x8B", "Project name must not contain '/'"},
        {"invisible before a separator", "a\xE2\x80\x8B/", "Project name must not contain control or invisible characters"},
        {"zero width space", "a\xE2\x80\x8B" "b", "Project name must not contain control or invisible characters"},
        {"left-to-right mark", "a\xE2\x80\x8E" "b", "Project name must not contain control or invisible characters"},
        {"soft hyphen", "a\xC2\xAD" "b", "Project name must not contain control or invisible characters"},
        {"byte order mark", "\xEF\xBB\xBF" "a", "Project name must not contain control or invisible characters"},
        {"tab inside", "a\tb", "Project name must not contain control or invisible characters"},
        {"bytes that are not UTF-8", "a\xFF" "b", "Project name must not contain control or invisible characters"},
        {"line separator inside", "a\xE2\x80\xA8" "b", "Project name must not contain control or invisible characters"},
        {"paragraph separator inside", "a\xE2\x80\xA9" "b", "Project name must not contain control or invisible characters"},
        {"right-to-left override", "a\xE2\x80\xAE" "b", "Project name must not contain control or invisible characters"},
        {"noncharacter U+FFFF", "a\xEF\xBF\xBF", "Project name must not contain unassigned or private-use characters"},
        {"noncharacter U+FDD0", "a\xEF\xB7\x90", "Project name must not contain unassigned or private-use characters"},
        {"noncharacter U+10FFFF", "a\xF4\x8F\xBF\xBF", "Project name must not contain unassigned or private-use characters"},
        {"unassigned U+1CBC", "a\xE1\xB2\xBC", "Project name must not contain unassigned or private-use characters"},
        {"private use U+E000", "a\xEE\x80\x80", "Project name must not contain unassigned or private-use characters"},
        {"private use plane 15", "a\xF3\xB0\x80\x80", "Project name must not contain unassigned or private-use characters"},
        {"two dots", "a..b", "Project name must not contain \"..\""},
        {"two dots win over leading dot", "..a", "Project name must not contain \"..\""},
        {"single dot", ".", "Project name must not start with a dot"},
        {"hidden folder", ".templates", "Project name must not start with a dot"},
        {"trailing dot", "x.", "Project name must not end with a dot"},
        {"CON", "CON", "\"CON\" is a reserved system name"},
        {"con", "con", "\"con\" is a reserved system name"},
        {"Lpt9", "Lpt9", "\"Lpt9\" is a reserved system name"},
        {"aux with extension", "aux.notes", "\"aux\" is a reserved system name"},
        {"con.txt", "con.txt", "\"con\" is a reserved system name"},
        {"nul", "nul", "\"nul\" is a reserved system name"},
        {"Hangul filler alone", "\xE3\x85\xA4", "Project name must contain a visible character"},
        {"Hangul fillers around a blank", "\xE3\x85\xA4 \xE3\x85\xA4", "Project name must contain a visible character"},
        {"halfwidth Hangul filler", "\xEF\xBE\xA0", "Project name must contain a visible character"},
        {"braille blank", "\xE2\xA0\x80", "Project name must contain a visible character"},
        {"combining mark without a letter", "\xCC\x81", "Project name must contain a visible character"},
        {"Templates", "Templates", "\"templates\" is reserved"},
        {"TEMPLATES", "TEMPLATES", "\"templates\" is reserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = validate_project_name(c.input);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidProjectName);
        // Every refusal in the table has the same kind and code; only the message tells which rule
        // failed.
        EXPECT_EQ(r.error().code(), "invalid_project_name");
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(IsWindowsReserved, DeviceNamesInAnyCase) {
    struct Case {
        const char* name;
        const char* word;
        bool reserved;
    };
    // COM and LPT count only with exactly one more digit, and 0 is not one of them: "COM" is too
    // short, "COM12" too long, and "COMX" has no digit.
    const Case cases[] = {
        {"CON", "CON", true},   {"prn", "prn", true},     {"Aux", "Aux", true},      {"nUl", "nUl", true},
        {"COM1", "COM1", true}, {"com9", "com9", true},   {"LPT5", "LPT5", true},    {"COM0", "COM0", false},
        {"LPT0", "LPT0", false}, {"COMX", "COMX", false}, {"COM", "COM", false},     {"CONSOLE", "CONSOLE", false},
        {"COM12", "COM12", false}, {"empty", "", false},  {"LPT superscript one", "LPT\xC2\xB9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_windows_reserved(c.word), c.reserved);
    }
}

TEST(NamesMatch, ComparesComposedAfterFullLowerCasing) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool match;
    };
    // Lower-casing looks at the whole word: a capital sigma at the end becomes the final form and
    // so equals the second spelling, where going letter by letter would give the ordinary sigma
    // and no match. Sharp s stays as it is, while case folding would turn it into ss.
    const Case cases[] = {
        {"same", "Inbox", "Inbox", true},
        {"other letter case", "inbox", "INBOX", true},
        {"non-ascii case", "\xC3\x84rger", "\xC3\xA4RGER", true},
        {"final sigma against capital", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", true},
        {"different names", "Inbox", "Outbox", false},
        {"trailing blank differs", "Inbox", "Inbox ", false},
        {"sharp s is not ss when lower-cased", "stra\xC3\x9F" "e", "strasse", false},
        {"composed against decomposed", "Caf\xC3\xA9", "Cafe\xCC\x81", true},
        {"decomposed in another case", "CAFE\xCC\x81", "caf\xC3\xA9", true},
        {"accent is not the bare letter", "Caf\xC3\xA9", "Cafe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_match(c.a, c.b), c.match);
        // The same pair the other way round: the order of the arguments must not change the
        // answer.
        EXPECT_EQ(names_match(c.b, c.a), c.match);
    }
}

}  // namespace
}  // namespace tolvarin::storage
