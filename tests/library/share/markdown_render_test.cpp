#include "library/share/markdown_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/share/base64.h"
#include "library/share/hostile_markdown.h"
#include "library/share/markdown_html.h"
#include "library/share/reader_bounds.h"
#include "support/temp_dir.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using tolvarin::test::repeated;
using tolvarin::test::TempDir;
using tolvarin::test::write_file;

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(RenderMarkdown, NothingUnsafeReachesThePage) {
    const Images linked = Linked{{"shot-a.png"}};
    struct Case {
        const char* name;
        const char* markdown;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"raw script block", "<script>alert(1)</script>\n", {"&lt;script&gt;alert(1)&lt;/script&gt;"}, {"<script"}},
        {"inline bold tags", "a <b>word</b> b\n", {"&lt;b&gt;word&lt;/b&gt;"}, {"<b>"}},
        {"inline event handler", "x <img src=x onerror=alert(1)>\n", {"&lt;img"}, {"<img"}},
        {"javascript link", "[go](javascript:alert(1))\n", {"<p>go</p>"}, {"href", "javascript"}},
        {"javascript in capitals with spaces", "[go]( JAVASCRIPT:alert(1))\n", {"go"}, {"href"}},
        {"entity-encoded javascript", "[go](javascript&#58;alert(1))\n", {"go"}, {"href"}},
        {"entity-encoded scheme letters", "[go](&#106;avascript:alert(1))\n", {"go"}, {"href"}},
        {"data link", "[go](data:text/html;base64,PHNjcmlwdD4=)\n", {"go"}, {"href"}},
        {"relative link", "[page](other.html)\n", {"<p>page</p>"}, {"href"}},
        {"ftp link", "[file](ftp://host/x)\n", {"file"}, {"href"}},
        {"autolink javascript", "<javascript:alert(1)>\n", {"javascript:alert(1)"}, {"href"}},
        {"https in capitals", "[site](HTTPS://example.com)\n", {"<a href=\"HTTPS://example.com\">site</a>"}, {}},
        {"anchor", "[up](#top)\n", {"<a href=\"#top\">up</a>"}, {}},
        {"mail", "[me](mailto:a@b.c)\n", {"<a href=\"mailto:a@b.c\">me</a>"}, {}},
        {"link text keeps its markup", "[**bold** text](ftp://x)\n", {"<strong>bold</strong> text"}, {"href"}},
        {"non-screenshot image", "![cat](cat.png)\n", {}, {"<img", "cat"}},
        {"remote image", "![shot-a.png](https://evil/shot-a.png)\n", {}, {"<img", "evil"}},
        {"screenshot not in the set", "![shot-b.png](shot-b.png)\n", {}, {"<img", "shot-b"}},
        {"image inside image alt text", "![x ![shot-a.png](shot-a.png) y](cat.png)\n", {}, {"<img", "x ", " y"}},
        {"kept image with a foreign image in its alt", "![a ![c](cat.png) b](shot-a.png)\n",
         {"<img src=\"shot-a.png\" alt=\"a  b\" />"}, {"cat"}},
        {"image as link text", "[![cat](cat.png)](https://x.org)\n", {"<a href=\"https://x.org\"></a>"}, {"cat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, linked);
        for (const char* p : c.present) EXPECT_TRUE(contains(html, p)) << html;
        for (const char* a : c.absent) EXPECT_FALSE(contains(html, a)) << html;
    }
}

TEST(RenderMarkdown, ScreenshotImagesByMode) {
    TempDir dir;
    write_file(dir / "shot-a.png", "\x89PNG\r\n");
    fs::create_symlink(dir / "shot-a.png", dir / "shot-l.png");
    const std::string md = "![shot-a.png](shot-a.png)\n\n![shot-l.png](shot-l.png)\n\n![shot-m.png](shot-m.png)\n";

    const std::string embedded =
        render_markdown(md, Embedded{{{"shot-a.png", dir / "shot-a.png"}, {"shot-l.png", dir / "shot-l.png"}}});
    EXPECT_TRUE(contains(embedded, "<img src=\"data:image/png;base64," + base64("\x89PNG\r\n") + "\" alt=\"shot-a.png\""))
        << embedded;
    EXPECT_FALSE(contains(embedded, "shot-l.png\"")) << "a link is never read";
    EXPECT_FALSE(contains(embedded, "shot-m")) << "a name outside the map";

    const std::string linked = render_markdown(md, Linked{{"shot-a.png", "shot-l.png"}});
    EXPECT_TRUE(contains(linked, "<img src=\"shot-a.png\" alt=\"shot-a.png\" />")) << linked;
    EXPECT_TRUE(contains(linked, "<img src=\"shot-l.png\"")) << linked;
    EXPECT_FALSE(contains(linked, "shot-m")) << linked;

    const std::string omitted = render_markdown(md, Omitted{});
    EXPECT_FALSE(contains(omitted, "<img")) << omitted;
}

TEST(RenderMarkdown, TablesStrikethroughAndTasks) {
    const std::string html =
        render_markdown("- [x] done\n- [ ] open\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n", Omitted{});
    EXPECT_TRUE(contains(html, "checked=\"\"")) << html;
    EXPECT_TRUE(contains(html, "<table>")) << html;
    EXPECT_TRUE(contains(html, "<td>2</td>")) << html;
    EXPECT_TRUE(contains(html, "<del>gone</del>")) << html;
}

std::size_t count(const std::string& haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Deep nesting renders on a thread with the default stack, as the command
// threads have, with raw HTML, refused links and foreign images at the
// bottom still filtered. Containers nest as deep as one line's bound; the
// markers past it are text.
TEST(RenderMarkdown, DeepNestingRendersOnAThreadWithTheDefaultStack) {
    const std::string bottom = "x <b>y</b> [go](ftp://h/) ![c](c.png) [ok](https://h/)";
    struct Case {
        const char* name;
        std::string markdown;
        const char* element;
        std::size_t elements;
    };
    const Case cases[] = {
        {"20,000 nested quotes", repeated(">", 20'000) + bottom, "<blockquote>", kMaxLineContainers},
        {"10,000 nested list markers", repeated("- ", 10'000) + bottom, "<li>", kMaxLineContainers},
        {"10,000 nested ordered list markers", repeated("1. ", 10'000) + bottom, "<li>", kMaxLineContainers},
        {"40,000 nested emphasis markers", repeated("*", 40'000) + bottom + repeated("*", 40'000), "<strong>",
         20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html;
        std::thread([&] { html = formatted(c.markdown).html; }).join();
        EXPECT_EQ(count(html, c.element), c.elements);
        EXPECT_TRUE(contains(html, "x &lt;b&gt;y&lt;/b&gt; go  <a href=\"https://h/\">ok</a>")) << html.substr(0, 400);
        EXPECT_FALSE(contains(html, "<b>"));
        EXPECT_FALSE(contains(html, "<img"));
        EXPECT_FALSE(contains(html, "ftp:"));
    }
}

// Ordinary documents (a meeting summary, a transcript with screenshots, a
// prompt, lists, tables, CRLF text, pasted odds and ends) beside the page the
// previous Markdown reader made of each, which a shared page must still be,
// byte for byte.
TEST(RenderMarkdown, OrdinaryDocumentsRenderAsTheyAlwaysHave) {
    const fs::path dir = fs::path(TOLVARIN_FIXTURES) / "share_markdown";
    const Images linked = Linked{{"shot-0m12s.png", "shot-1m05s.png"}};
    std::size_t documents = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        fs::path page = entry.path();
        page.replace_extension(".html");
        EXPECT_EQ(render_markdown(tolvarin::test::read_file(entry.path()), linked), tolvarin::test::read_file(page));
        ++documents;
    }
    EXPECT_GE(documents, 7u);
}

// The tags of `html`, opened and closed in order; an element that shows
// nothing of its own (img, br, hr, input) closes itself. Answers what is
// wrong, or nothing.
std::string unbalanced_tags(const std::string& html) {
    static const std::set<std::string> kVoid = {"img", "br", "hr", "input"};
    static const std::set<std::string> kElements = {
        "p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "li", "pre", "code", "em", "strong", "del",
        "a", "table", "thead", "tbody", "tr", "th", "td", "img", "br", "hr", "input"};
    std::vector<std::string> open;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const bool closing = html.compare(at + 1, 1, "/") == 0;
        const std::size_t name_at = at + (closing ? 2 : 1);
        const std::size_t name_end = html.find_first_of(" />", name_at);
        const std::string name = html.substr(name_at, name_end - name_at);
        if (!kElements.contains(name)) return "a \"<\" that opens no element at " + std::to_string(at);
        if (kVoid.contains(name)) continue;
        if (!closing) {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return "</" + name + "> at " + std::to_string(at) + " closes " + (open.empty() ? "nothing" : open.back());
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? std::string() : "<" + open.back() + "> left open";
}

// Every shape that makes Markdown readers slow, at a size the sanitized
// build gets through quickly (the 4 MiB figures are in the benchmark): each
// finishes and gives a page whose elements all close, with no markup from
// the text.
TEST(RenderMarkdown, HostileShapesGiveSanePages) {
    for (const tolvarin::test::MarkdownShape& shape : tolvarin::test::markdown_shapes(256 * 1024)) {
        SCOPED_TRACE(shape.name);
        const std::string html = render_markdown(shape.text, Omitted{});
        EXPECT_EQ(unbalanced_tags(html), "");
        if (shape.ordinary) {
            EXPECT_GT(html.size(), shape.text.size() / 2);
        }
        // "<" and the like become references of up to 5 bytes more each,
        // and a line of a hundred quote markers the tags of a hundred
        // quotes, until the budget of deep markers is spent.
        EXPECT_LT(html.size(), 12 * shape.text.size());
    }
}

// Past the bounds on link openers and on the containers one line opens, the
// further marks read as text: the page shows each character once, with no
// backslash, and its elements all close. Just under the bounds the text
// reaches the reader as it is.
TEST(RenderMarkdown, MarksPastTheReaderBoundsReadAsText) {
    const std::string link = "[a](https://h/) ";
    struct Case {
        const char* name;
        std::string markdown;
        const char* element;
        std::size_t elements;
        std::string shown;  // text the page shows past the bound
    };
    const std::size_t containers = kMaxLineContainers;
    const Case cases[] = {
        {"links up to the bound", repeated(link, kMaxLinkOpeners) + "\n", "<a href", kMaxLinkOpeners, ""},
        {"links past the bound", repeated(link, kMaxLinkOpeners + 3) + "\n", "<a href", kMaxLinkOpeners,
         "[a](https://h/) [a](https://h/) [a](https://h/)"},
        {"images past the bound, after escaped brackets that do not count",
         repeated("\\[", 10) + repeated("![a](b.png)", kMaxLinkOpeners + 1) + "\n", "<img", 0, "<p>" + repeated("[", 10) + "![a](b.png)</p>"},
        {"code past the bound", repeated(link, kMaxLinkOpeners) + "`[x]` and\n\n    [y]\n", "<a href", kMaxLinkOpeners,
         "<code>[x]</code> and</p>\n<pre><code>[y]\n</code></pre>"},
        {"a text that holds a noncharacter", "\xEF\xB7\x90 " + repeated(link, kMaxLinkOpeners + 1) + "\n",
         "<a href", kMaxLinkOpeners, "<p>\xEF\xB7\x90 <a href"},
        {"quotes up to the bound", repeated(">", containers) + "x\n", "<blockquote>", containers, ""},
        {"quotes past the bound", repeated(">", containers + 3) + "x\n", "<blockquote>", containers, "<p>>>>x</p>"},
        {"list items up to the bound", repeated("- ", containers) + "x\n", "<li>", containers, ""},
        {"list items past the bound", repeated("* ", containers + 1) + "x\n", "<li>", containers, "<li>* x</li>"},
        {"quoted ordered items past the bound", repeated("> 1) ", containers / 2) + "1) x\n", "<li>", containers / 2,
         "<li>1) x</li>"},
        {"a rule of markers stays a rule", repeated("- ", containers + 3) + "\n", "<hr />", 1, ""},
        // 600 lines of 100 quotes: past the budget, lines nest to the common
        // depth, and the last one shows the rest of its markers.
        {"deep lines past the budget", repeated(repeated(">", containers) + "x\n\n", 600), "<blockquote>",
         containers * (kMaxDeepContainers / (containers - kCommonLineContainers) + 1) +
             kCommonLineContainers * (600 - kMaxDeepContainers / (containers - kCommonLineContainers) - 1),
         "<p>" + repeated(">", containers - kCommonLineContainers) + "x</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader's own page, without the page budget (the deep lines
        // make more than it allows).
        const std::string html = markdown_html(c.markdown, {}, static_cast<std::size_t>(-1)).html;
        EXPECT_EQ(count(html, c.element), c.elements);
        EXPECT_EQ(unbalanced_tags(html), "");
        EXPECT_FALSE(contains(html, "\\")) << "no backslash shows";
        if (c.shown.empty()) {
            EXPECT_EQ(bound_reader_load(c.markdown).markdown, c.markdown) << "unchanged under the bound";
        } else {
            EXPECT_TRUE(contains(html, c.shown)) << html.substr(html.size() - std::min<std::size_t>(html.size(), 300));
        }
    }
}

// Past the bounds the page still shows the document as written: code, raw
// HTML, autolinks, character references and the noncharacters a document
// holds itself are all as they are, with no backslash and no character of the
// pre-pass's own.
TEST(RenderMarkdown, TextPastTheBoundsShowsAsWritten) {
    const std::string past = repeated("[a](https://h/) ", kMaxLinkOpeners) + "\n\n";
    const std::string deep_quotes = repeated(">", kMaxLineContainers + 3) + "x";
    const std::string deep_items = repeated("- ", kMaxLineContainers + 3) + "x";
    struct Case {
        const char* name;
        std::string markdown;
        std::string shown;
    };
    const Case cases[] = {
        {"code spans and code blocks", past + "`[x]` and\n\n```\n[y] \\[z]\n```\n",
         "<p><code>[x]</code> and</p>\n<pre><code>[y] \\[z]\n</code></pre>"},
        {"a character reference to a noncharacter", past + "&#xFDD0; [b] &#xFDD1;\n", "<p>\xEF\xB7\x90 [b] \xEF\xB7\x91</p>"},
        {"noncharacters of the document's own", "\xEF\xB7\x90\xEF\xB7\x91 " + past + "`[x] \xEF\xB7\x90`\n",
         "<p><code>[x] \xEF\xB7\x90</code></p>"},
        {"an autolink", past + "<https://h/[a]>\n", "<p><a href=\"https://h/%5Ba%5D\">https://h/[a]</a></p>"},
        {"a link's target and title", repeated("[a](https://h/) ", kMaxLinkOpeners - 1) + "[b](https://h/[c] \"[t]\")\n",
         "<a href=\"https://h/%5Bc%5D\" title=\"[t]\">b</a></p>"},
        {"a link past the bound, with an autolink in it", past + "[b](<https://h/[c]> \"[t]\")\n",
         "<p>[b](<a href=\"https://h/%5Bc%5D\">https://h/[c]</a> &quot;[t]&quot;)</p>"},
        {"raw HTML", past + "<div title=\"[t]\">\n", "<p>&lt;div title=&quot;[t]&quot;&gt;"},
        {"a code block's language", past + "```[x]\ny\n```\n", "<pre><code class=\"language-[x]\">y\n"},
        {"deep quote markers in fenced code", "```\n" + deep_quotes + "\n```\n",
         "<pre><code>" + repeated("&gt;", kMaxLineContainers + 3) + "x\n</code></pre>"},
        {"deep list markers in fenced code", "~~~\n" + deep_items + "\n~~~\n", "<pre><code>" + deep_items + "\n</code></pre>"},
        {"deep quote markers in a quoted paragraph", deep_quotes + "\n", "<p>>>>x</p>"},
        {"text after deep quote markers", deep_quotes + " a > b\n", "<p>>>>x a &gt; b</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, Omitted{});
        EXPECT_TRUE(contains(html, c.shown)) << html.substr(html.size() - std::min<std::size_t>(html.size(), 300));
        EXPECT_EQ(unbalanced_tags(html), "");
        if (!contains(c.markdown, "\xEF\xB7") && !contains(c.markdown, "&#xFDD")) {
            EXPECT_FALSE(contains(html, "\xEF\xB7")) << "no stand-in reaches the page";
        }
    }
}

// A reference writes its definition's target and title at every use; all
// uses together write no more than the document's size and an allowance,
// and past that a use shows as the text it is. Ordinary references, however
// often used, are links.
TEST(RenderMarkdown, ReferencesWriteNoMoreThanTheDocumentHolds) {
    const std::string long_target = "https://e.com/" + std::string(100'000, 'x');
    struct Case {
        const char* name;
        std::string markdown;
        bool all_links;    // every use a link
        std::string shown;  // the text of a use past the allowance
    };
    const Case cases[] = {
        {"a short target used 2,000 times", "[a]: https://e.com/notes\n\n" + repeated("[a] ", 2000) + "\n", true, ""},
        {"labels match in any case and spacing", "[Release  Notes]: https://e.com/" + std::string(500, 'n') + "\n\n" +
             repeated("[release notes] [RELEASE\tNOTES][] [see][release Notes] ", 40) + "\n", true, ""},
        {"a long target used 3,000 times", "[a]: " + long_target + "\n\n" + repeated("[a] ", 3000) + "\n", false,
         "[a] [a]"},
        {"a long title used 3,000 times", "[a]: https://e.com \"" + std::string(100'000, 't') + "\"\n\n" +
             repeated("[a][] ![a] ", 1500) + "\n", false, "[a][] ![a]"},
        {"a long target with the label in capitals", "[A]: " + long_target + "\n\n" + repeated("[a] ", 3000) + "\n",
         false, "[a] [a]"},
        {"a long target whose label spans lines", "[a\nb]: " + long_target + "\n\n" + repeated("[a b] ", 3000) + "\n",
         false, "[a b] [a b]"},
        {"links beside a definition whose label has letters beyond ASCII",
         "[\xC3\x9C" "bersicht]: https://e.com/" + std::string(1000, 'u') + "\n\n" + repeated("[x](https://h/) ", 3000) +
             repeated("[\xC3\xBC" "bersicht] ", 3) + "\n",
         true, ""},
        {"a long target whose label folds to ASCII", "[Stra\xC3\x9F" "e]: " + long_target + "\n\n" + repeated("[strasse] ", 3000) + "\n",
         false, "[strasse] [strasse]"},
        {"a definition after its uses", repeated("[a] ", 3000) + "\n\n[a]: " + long_target + "\n", false, "[a] [a]"},
        {"a long target in a quote", "> [a]: " + long_target + "\n>\n> " + repeated("[a] ", 3000) + "\n", false,
         "[a] [a]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, Omitted{});
        EXPECT_LT(html.size(), 3 * c.markdown.size() + 3 * kReferenceAllowance);
        EXPECT_EQ(unbalanced_tags(html), "");
        if (c.all_links) {
            EXPECT_EQ(bound_reader_load(c.markdown).markdown, c.markdown);
            EXPECT_FALSE(contains(html, "[")) << html.substr(0, 300);
        } else {
            EXPECT_GT(count(html, "<a href"), 0u);
            EXPECT_TRUE(contains(html, c.shown)) << html.substr(html.size() - 300);
        }
    }
}

// The reader walks a paragraph's lines from its first one for every pair of
// brackets: links spread over many lines of one paragraph are links until
// that walk reaches its bound, then text; links in paragraphs of their own,
// however many, are all links.
TEST(RenderMarkdown, BracketsOverManyLinesOfOneParagraph) {
    const std::string link = "[a](https://h/)";
    struct Case {
        const char* name;
        std::string markdown;
        std::size_t uses;
        bool all_links;
    };
    const Case cases[] = {
        {"a link on each of 20,000 lines of one paragraph", repeated(link + "\n", 20'000), 20'000, false},
        {"a link on each of 20,000 quoted lines", repeated("> " + link + "\n", 20'000), 20'000, false},
        {"5,000 lines, then links", repeated("a\n", 5'000) + repeated(link, 20'000) + "\n", 20'000, false},
        {"a link in each of 20,000 list items", repeated("- " + link + "\n", 20'000), 20'000, true},
        {"a link in each of 20,000 paragraphs", repeated(link + "\n\n", 20'000), 20'000, true},
        {"a link in each of 20,000 quoted paragraphs", repeated("> " + link + "\n>\n", 20'000), 20'000, true},
        {"a link on each of 2,000 lines of one paragraph", repeated(link + "\n", 2'000), 2'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, Omitted{});
        EXPECT_EQ(unbalanced_tags(html), "");
        const std::size_t links = count(html, "<a href");
        if (c.all_links) {
            EXPECT_EQ(links, c.uses);
        } else {
            EXPECT_GT(links, 500u);
            EXPECT_LT(links, c.uses);
            EXPECT_TRUE(contains(html, link)) << "the rest shows as written";
        }
    }
}

// The time of the reader and of the passes before it on brackets over many
// lines, on references used many times and on tables and rows of millions of
// short lines, at a size the sanitized build gets through: each shape within
// a generous bound, with a page of a few times the document. The 4 MiB
// figures are in the benchmark.
TEST(RenderMarkdown, BracketLinesReferencesAndTablesTakeLittleTime) {
    using Clock = std::chrono::steady_clock;
    std::size_t shapes = 0;
    for (const tolvarin::test::MarkdownShape& shape : tolvarin::test::markdown_shapes(1024 * 1024)) {
        if (!contains(shape.name, "[") && !contains(shape.name, "reference") && !contains(shape.name, "table")) continue;
        SCOPED_TRACE(shape.name);
        const auto start = Clock::now();
        const std::string html = formatted(shape.text).html;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_LT(seconds, 20.0);
        EXPECT_LT(html.size(), 4 * shape.text.size());
        ++shapes;
    }
    EXPECT_GE(shapes, 17u);
}

// Documents that the passes before the reader once read otherwise than the
// reader, at several sizes: each page is within the budget of four times the
// document and 1 MiB, whatever the reader makes of it, and its elements all
// close.
TEST(RenderMarkdown, MisreadShapesStayWithinThePageBudget) {
    for (const std::size_t size : {std::size_t{40} * 1024, std::size_t{512} * 1024}) {
        for (const tolvarin::test::MarkdownShape& shape : tolvarin::test::misread_shapes(size)) {
            SCOPED_TRACE(shape.name + " at " + std::to_string(size));
            const std::string html = formatted(shape.text).html;
            EXPECT_LE(html.size(), 4 * shape.text.size() + (std::size_t{1} << 20));
            EXPECT_EQ(unbalanced_tags(html), "");
        }
    }
}

// CR, CR LF and LF end lines alike, for the reader and the passes before it.
TEST(RenderMarkdown, LineEndsOfCrAloneReadAsLineEnds) {
    const std::string lf = "# Title\n\n| a | b |\n|:-|--:|\n| 1 | 2 |\n\n> quote\n> more\n\n    code\n\n[a]\n\n[a]: https://e.com\n";
    std::string cr = lf;
    std::ranges::replace(cr, '\n', '\r');
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string page = render_markdown(lf, Omitted{});
    EXPECT_TRUE(contains(page, "<table>")) << page;
    EXPECT_EQ(render_markdown(cr, Omitted{}), page);
    EXPECT_EQ(render_markdown(crlf, Omitted{}), page);
}

// The reader takes vertical tabs and form feeds between the cells of a
// delimiter row for blanks, and so do the bounds on tables: a table whose
// short rows would be padded to 100 columns is shown as text past them.
TEST(RenderMarkdown, TablesWithOtherBlanksInTheirDelimiterRowAreBounded) {
    for (const char* blank : {"\v", "\f"}) {
        SCOPED_TRACE(blank[0] == '\v' ? "VT" : "FF");
        const std::string small = tolvarin::test::table_of_one_cell_rows(1200, blank, "\n");
        EXPECT_TRUE(contains(render_markdown(small, Omitted{}), "<table>"));
        const std::string large = tolvarin::test::table_of_one_cell_rows(40 * 1024, blank, "\n");
        const MarkdownHtml page = markdown_html(large, {}, 4 * large.size() + (std::size_t{1} << 20));
        ASSERT_EQ(page.stop, HtmlStop::None) << "read as Markdown, within the page budget";
        EXPECT_FALSE(contains(page.html, "<table>"));
        EXPECT_LT(page.html.size(), 2 * large.size());
    }
}

// The reader ends an emphasis it never started when the opening mark lies
// in a link's destination; the page gets no end tag of its own.
TEST(RenderMarkdown, AnEndTheReaderNeverStartedIsDropped) {
    for (const char* markdown : {"[a](<*>) c*d\n", "[a](<*>) **c*d**\n", "![shot-a.png](<*>) c*d ![shot-a.png](shot-a.png)\n"}) {
        SCOPED_TRACE(markdown);
        const std::string html = render_markdown(markdown, Linked{{"shot-a.png"}});
        EXPECT_EQ(unbalanced_tags(html), "") << html;
    }
}

TEST(Formatted, DropsEveryScreenshot) {
    const FormattedText f = formatted("shot-a.png\n![shot-b.png](<x/shot-b.png>)\n");
    EXPECT_TRUE(f.text.find_first_not_of(" \n") == std::string::npos) << f.text;
    EXPECT_FALSE(contains(f.html, "<img"));
    const FormattedText g = formatted("Hello ![shot-a.png](shot-a.png) <i>x</i>\n");
    EXPECT_EQ(g.text, "Hello  <i>x</i>\n");
    EXPECT_EQ(g.html, "<p>Hello  &lt;i&gt;x&lt;/i&gt;</p>\n");
}

TEST(Base64, PaddingTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tolvarin::share
