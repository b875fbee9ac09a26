/*
 * Checks how Markdown is reduced to plain text and where a link ends. Results are compared whole,
 * so line breaks and trimming count as much as the words. plain_text() answers the remaining lines
 * joined by single line feeds, while link_end() answers an offset or nothing.
 */
#include "library/search/plain_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvarin::search {
namespace {

TEST(PlainText, ReducesMarkdownToTheTextOfItsLines) {
    const std::string doc =
        "# Transcript\n"
        "\n"
        "## Budget review\n"
        "> - [x] **Ship** the plan\r\n"
        "12.  Call `Anna` about __it__\n"
        "![chart](shot.png) The numbers in [the sheet](https://example.org/s) look_good\n";
    // The opening "# Transcript" goes entirely, the image takes its alt text with it, and the
    // single underscore in look_good stays. No line feed follows the last line.
    EXPECT_EQ(plain_text(doc),
              "Budget review\n"
              "Ship the plan\n"
              "Call Anna about it\n"
              "The numbers in the sheet look_good");
}

TEST(PlainText, StripsLineMarks) {
    struct Case {
        const char* name;
        std::string doc;
        std::string plain;
    };
    // Dropping marks has to come before trimming and before the test for an empty line: "**    ``
    // ** " holds only marks and blanks, so its line vanishes. Link text is the exception to mark
    // removal, as "[a `b`](u)" keeps its backticks.
    const Case cases[] = {
        {"four-digit number stays", "2024. Year", "2024. Year"},
        {"two-digit number goes", "42.   Answer", "Answer"},
        {"number needs digits only", "a1. b", "a1. b"},
        {"heading after the first line is kept", "x\n# Transcript", "x\nTranscript"},
        {"nested quote and list marks", ">> * + [ ] todo", "todo"},
        {"marks after a heading mark", "### > quoted heading", "quoted heading"},
        {"checked task with capital X", "- [X] Done", "Done"},
        {"bracket without a link stays", "[not a link] (x)", "[not a link] (x)"},
        {"link text copied unchanged", "[a `b`](u)", "a `b`"},
        {"empty and blank lines vanish", "a\n\n  \n\tb\n", "a\nb"},
        {"Unicode and ASCII white space trimmed together", " \t\u00a0 word \u00e9\u2003 \t\n\u3000x", "word \u00e9\nx"},
        {"marks far into long lines", "a long line with **bold**, `code`, [a link](http://x), __it__ and ![i](y)!",
         "a long line with bold, code, a link, it and !"},
        {"white space left by dropped marks is trimmed", "x\n**    ``  ** \n`  ` middle words here `  `\ny",
         "x\nmiddle words here\ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain_text(c.doc), c.plain);
    }
}

// The offset is one past the closing parenthesis: "[a](b)" is six bytes long, so the answer is 6
// and " rest" is left over. A line feed rules out a link inside the brackets but not inside the
// target, where "[a](b\nc)" ends at 8.
TEST(LinkEnd, FindsTheEndOfALinkOnOneLine) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {"link", "[a](b) rest", 6},
        {"no closing parenthesis", "[a](b", std::nullopt},
        {"line feed before the target", "[a\nb](c)", std::nullopt},
        {"line feed in the target is allowed", "[a](b\nc)", 8},
        {"no bracket", "a](b)", std::nullopt},
        {"no target", "[a] (b)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link_end(c.text), c.end);
    }
}

}  // namespace
}  // namespace tolvarin::search
