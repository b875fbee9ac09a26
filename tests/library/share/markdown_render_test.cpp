#include "library/share/markdown_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/share/base64.h"
#include "library/share/hostile_markdown.h"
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
        {"a text that holds the stand-in", std::string(kOpenerStandIn) + repeated(link, kMaxLinkOpeners + 1) + "\n",
         "<a href", kMaxLinkOpeners, "[a](https://h/)"},
        {"quotes up to the bound", repeated(">", containers) + "x\n", "<blockquote>", containers, ""},
        {"quotes past the bound", repeated(">", containers + 3) + "x\n", "<blockquote>", containers, "<p>&gt;&gt;&gt;x</p>"},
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
         "<p>" + repeated("&gt;", containers - kCommonLineContainers) + "x</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, Omitted{});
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
