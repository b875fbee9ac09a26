#include "library/share/table_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "library/share/markdown_render.h"

namespace tolvarin::share {
namespace {

std::string row(std::size_t cells, std::string_view cell) {
    std::string out;
    for (std::size_t i = 0; i < cells; ++i) {
        out += '|';
        out += cell;
    }
    return out + "|\n";
}

// The same row without the pipes at its ends.
std::string bare_row(std::size_t cells, std::string_view cell) {
    std::string out(cell);
    for (std::size_t i = 1; i < cells; ++i) {
        out += '|';
        out += cell;
    }
    return out + "\n";
}

std::string lines(std::size_t n, std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += line;
        out += '\n';
    }
    return out;
}

// A table of `columns` with `rows` rows below its delimiter row.
std::string table(std::size_t columns, std::size_t rows, std::string_view prefix = "") {
    std::string out = std::string(prefix) + row(columns, "h");
    out += std::string(prefix) + row(columns, "-");
    for (std::size_t i = 0; i < rows; ++i) out += std::string(prefix) + row(columns, "c");
    return out;
}

bool has_table(const std::string& markdown) {
    return render_markdown(markdown, Omitted{}).find("<table>") != std::string::npos;
}

// Tables within the bounds are tables; one past them is shown as the text it
// is, and the escape added to keep it from being read as a table does not
// show.
TEST(TableLimits, ATablePastTheBoundsIsShownAsText) {
    struct Case {
        const char* name;
        std::string markdown;
        bool table;
    };
    const Case cases[] = {
        {"100 columns", table(kMaxTableColumns, 2), true},
        {"101 columns", table(kMaxTableColumns + 1, 2), false},
        {"20,000 columns", table(20'000, 2), false},
        {"50,000 cells, the heading row counted", table(10, 4'999), true},
        {"50,010 cells", table(10, 5'000), false},
        {"short rows count as full ones", row(10, "h") + row(10, "-") + lines(5'000, "x"), false},
        {"101 columns in a quote", table(kMaxTableColumns + 1, 2, "> "), false},
        {"100 columns without edge pipes", bare_row(100, "h") + bare_row(100, "-") + bare_row(100, "c"), true},
        {"101 columns without edge pipes", bare_row(101, "h") + bare_row(101, "-") + bare_row(101, "c"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_table(c.markdown), c.table);
        if (!c.table) {
            const std::string html = render_markdown(c.markdown, Omitted{});
            EXPECT_EQ(html.find('\\'), std::string::npos) << html.substr(0, 200);
        }
    }
}

TEST(TableLimits, TheBudgetIsSharedByTheTablesOfADocument) {
    // 10 x 3,000 cells each: the first fits, the second would pass 50,000
    // together with it, the small third one still fits.
    const std::string first = table(10, 2'999);
    const std::string second = table(10, 2'999);
    const std::string third = table(2, 1);
    const std::string html = render_markdown(first + "\n" + second + "\ntext\n\n" + third, Omitted{});
    std::size_t tables = 0;
    for (std::size_t at = html.find("<table>"); at != std::string::npos; at = html.find("<table>", at + 1)) ++tables;
    EXPECT_EQ(tables, 2u);
    EXPECT_NE(html.find("<p>|h|h|h|h|h|h|h|h|h|h|\n|-|-|"), std::string::npos);
}

TEST(TableLimits, OnlyTheDelimiterRowOfATablePastTheBoundsChanges) {
    const std::string wide = table(kMaxTableColumns + 1, 1);
    struct Case {
        const char* name;
        std::string markdown;
        std::string expected;
    };
    const Case cases[] = {
        {"within the bounds", "| a | b |\n| :-- | --: |\n| 1 | 2 |\n", "| a | b |\n| :-- | --: |\n| 1 | 2 |\n"},
        {"past the bounds", wide, std::string(wide).insert(wide.find('\n') + 1, "\\")},
        {"quoted, CRLF", "> |a|b|\r\n> |---|---|\r\n", "> |a|b|\r\n> |---|---|\r\n"},
        {"heading underlines and rules are no tables", "Title\n---\n\n- - -\n", "Title\n---\n\n- - -\n"},
        {"no heading row", "\n" + row(kMaxTableColumns + 1, "-"), "\n" + row(kMaxTableColumns + 1, "-")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prepare_tables(c.markdown), c.expected);
    }
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// The pages have always shown tables as GitHub reads them; the reader takes
// fewer, and gets the text in a form it takes. None of that shows.
TEST(TableReading, TablesReadAsGitHubReadsThem) {
    struct Case {
        const char* name;
        std::string markdown;
        bool table;
        const char* present;  // in the page
    };
    const Case cases[] = {
        {"delimiter cells of one and two characters", "| a | b |\n|-|:-:|\n| 1 | 2 |\n", true, "<td align=\"center\">2</td>"},
        {"right below a line of text", "**Budget**\n| a | b |\n|---|---|\n", true, "<p><strong>Budget</strong></p>\n<table>"},
        {"right below text in a quote", "> Budget\n> | a | b |\n> |---|---|\n", true, "<p>Budget</p>\n<table>"},
        {"heading row of fewer cells", "| a |\n|---|---|\n", false, "<p>| a |\n|---|---|</p>"},
        {"an escaped pipe splits no cells", "a \\| b\n---|---\n", false, "<p>a | b\n---|---</p>"},
        {"inside fenced code", "```\n| a | b |\n|--|--|\n```\n", false, "<pre><code>| a | b |\n|--|--|\n</code></pre>"},
        {"a heading ends the rows", "| a |\n|---|\n| 1 |\n# Next\n", true, "</table>\n<h1>Next</h1>"},
        {"fenced code ends the rows", "| a |\n|---|\n| 1 |\n```\ncode\n```\n", true, "</table>\n<pre><code>code"},
        {"raw HTML ends the rows", "| a |\n|---|\n| 1 |\n<div>\n", true, "</table>\n<p>&lt;div&gt;"},
        {"indented code ends the rows", "| a |\n|---|\n| 1 |\n    code\n", true, "</table>\n<pre><code>code"},
        {"a list item's lazy line is no table", "- item\ntext\n| a | b |\n|--|--|\n", false, "|--|--|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, Omitted{});
        EXPECT_EQ(contains(html, "<table>"), c.table) << html;
        EXPECT_TRUE(contains(html, c.present)) << html;
        EXPECT_FALSE(contains(html, "\\")) << html;
    }
}

}  // namespace
}  // namespace tolvarin::share
