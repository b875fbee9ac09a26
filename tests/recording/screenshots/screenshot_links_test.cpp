/*
 * Checks how screenshot entries become Markdown image links and how those links are worked into
 * text. The cases build up from a single link to a block of links, links appended to a text, and
 * links placed between timed segments. Two further groups look the other way: whether a text holds
 * nothing but screenshots, and which links a text still lacks. Produced text is compared as a
 * whole string, so a changed blank line or final newline fails a case.
 */
#include "recording/screenshots/screenshot_links.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::screenshots {
namespace {

using Entries = std::vector<ScreenshotEntry>;

// The path is the file name behind one fixed folder. Only results in path form depend on that
// folder, as the ensure_links test below does.
ScreenshotEntry shot(const char* file, std::uint64_t offset_ms) {
    return ScreenshotEntry{file, offset_ms, std::string("/lib/Inbox/20240131-0905/") + file};
}

TEST(ScreenshotLink, NameAndPathForms) {
    struct Case {
        const char* name;
        std::string path;
        ScreenshotLinks links;
        std::string expected;
    };
    // The name form uses the file name alone, so odd characters in the folder have no effect. The
    // path form puts the target in angle brackets, which lets a space stand in it, and
    // percent-encodes what would end or break it. The percent sign is encoded too: a literal %3C
    // becomes %253C and stays distinct from an encoded <, which becomes %3C. The lone byte E9 is
    // not valid UTF-8 and turns into U+FFFD.
    const Case cases[] = {
        {"name form", "/a/shot-00m05s.png", ScreenshotLinks::Name, "![shot-00m05s.png](shot-00m05s.png)"},
        {"name form never escapes", "/a<%>\n/shot-00m05s.png", ScreenshotLinks::Name,
         "![shot-00m05s.png](shot-00m05s.png)"},
        {"path form", "/My Library/shot-00m05s.png", ScreenshotLinks::Path,
         "![shot-00m05s.png](</My Library/shot-00m05s.png>)"},
        {"path form escapes", "/a%3C<b>\nc\rd/shot-00m05s.png", ScreenshotLinks::Path,
         "![shot-00m05s.png](</a%253C%3Cb%3E%0Ac%0Dd/shot-00m05s.png>)"},
        {"path not UTF-8", "/caf\xe9/shot-00m05s.png", ScreenshotLinks::Path,
         "![shot-00m05s.png](</caf\xef\xbf\xbd/shot-00m05s.png>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link(ScreenshotEntry{"shot-00m05s.png", 5000, c.path}, c.links), c.expected);
    }
}

TEST(ScreenshotLinksBlock, BlankLineBetweenLinks) {
    const Entries entries{shot("shot-00m01s.png", 1000), shot("shot-00m02s.png", 2000)};
    EXPECT_EQ(links_block(entries, ScreenshotLinks::Name),
              "![shot-00m01s.png](shot-00m01s.png)\n\n![shot-00m02s.png](shot-00m02s.png)");
    // No entries give an empty string, not a stray separator. The block also ends without a
    // newline, unlike the with_links results below.
    EXPECT_EQ(links_block({}, ScreenshotLinks::Name), "");
}

TEST(ScreenshotWithLinks, Table) {
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
        std::string expected;
    };
    // Without entries the text comes back byte for byte. With entries its trailing white space is
    // cut first, including the ideographic space U+3000, then come a blank line, the links and one
    // newline. A blank text leaves nothing to separate from, so the result starts with the link.
    const Case cases[] = {
        {"no entries: unchanged", "Hello.  \n\n", {}, "Hello.  \n\n"},
        {"links after the words", "Hello.\u3000\n \n", {shot("shot-00m01s.png", 1000), shot("shot-00m02s.png", 2000)},
         "Hello.\n\n![shot-00m01s.png](shot-00m01s.png)\n\n![shot-00m02s.png](shot-00m02s.png)\n"},
        {"blank text", " \n\t", {shot("shot-00m01s.png", 1000)}, "![shot-00m01s.png](shot-00m01s.png)\n"},
        {"leading space kept", "  Hi", {shot("shot-.png", 0)}, "  Hi\n\n![shot-.png](shot-.png)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_links(c.text, c.entries, ScreenshotLinks::Name), c.expected);
    }
}

TEST(ScreenshotInterleave, Table) {
    struct Case {
        const char* name;
        // Segment starts are in milliseconds, the same scale as the offsets of the entries, and
        // starts[i] belongs to texts[i].
        std::vector<std::uint64_t> starts;
        std::vector<std::string> texts;
        Entries entries;
        std::string expected;
    };
    const std::string l1 = "![shot-00m01s.png](shot-00m01s.png)";
    const std::string l5 = "![shot-00m05s.png](shot-00m05s.png)";
    const std::string l9 = "![shot-00m09s.png](shot-00m09s.png)";
    const Entries three{shot("shot-00m01s.png", 1000), shot("shot-00m05s.png", 5000), shot("shot-00m09s.png", 9000)};
    // A link goes before the first segment that starts at or after its offset. With starts 0, 5000
    // and 8000, the shots at 1000 and 5000 both land between A and B, and the one at 9000 follows
    // C. A start without a text is ignored: with two texts the start at 6000 drops out, so the
    // shots at 5000 and 9000 come after B. Blank segments leave no gap, and the final newline
    // appears only when there are entries.
    const Case cases[] = {
        {"no entries", {0, 4000}, {" One. ", "Two.\n"}, {}, "One.\n\nTwo."},
        {"no entries, empty segments left out", {0, 4000, 8000}, {"One.", "  ", "Three."}, {}, "One.\n\nThree."},
        {"entries but no segments", {}, {}, three, l1 + "\n\n" + l5 + "\n\n" + l9 + "\n"},
        {"between the segments", {0, 5000, 8000}, {"A.", "B.", "C."}, three,
         "A.\n\n" + l1 + "\n\n" + l5 + "\n\nB.\n\nC.\n\n" + l9 + "\n"},
        {"before a segment that starts at it", {5000}, {"B."}, {shot("shot-00m05s.png", 5000)}, l5 + "\n\nB.\n"},
        {"before the first segment", {1500}, {"A."}, {shot("shot-00m01s.png", 1000)}, l1 + "\n\nA.\n"},
        {"pairs only as many as the shorter list", {0, 2000, 6000}, {"A.", "B."}, three,
         "A.\n\n" + l1 + "\n\nB.\n\n" + l5 + "\n\n" + l9 + "\n"},
        {"empty segment texts", {0, 6000}, {"", " "}, three, l1 + "\n\n" + l5 + "\n\n" + l9 + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interleave(c.starts, c.texts, c.entries, ScreenshotLinks::Name), c.expected);
    }
}

TEST(ScreenshotNoSpeech, Table) {
    struct Case {
        const char* name;
        const char* text;
        bool no_speech;
    };
    // A text counts as no speech when each line that isn't blank is a bare screenshot name or one
    // complete image link. The alt text must itself be a screenshot name, and a single line with
    // anything more makes the answer false.
    const Case cases[] = {
        {"empty", "", true},
        {"blank lines", "\n  \r\n\t\n", true},
        {"a bare name", "shot-00m05s.png", true},
        {"name form link", "  ![shot-00m05s.png](shot-00m05s.png)  \r\n", true},
        {"path form link", "![shot-00m05s.png](</lib/a b/shot-00m05s.png>)\n\n![shot-00m09s.png](shot-00m09s.png)",
         true},
        {"ordinary words", "shot-00m05s.png\nHello there.", false},
        {"alt text not a screenshot name", "![holiday.png](shot-00m05s.png)", false},
        {"link not closed", "![shot-00m05s.png](shot-00m05s.png", false},
        {"no target", "![shot-00m05s.png]", false},
        {"text after the link", "![shot-00m05s.png](shot-00m05s.png) and more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(no_speech(c.text), c.no_speech);
    }
}

TEST(ScreenshotNoSpeechDoc, WithAndWithoutScreenshots) {
    // The heading and the sentence stay in both forms; the Screenshots section appears only when
    // there are entries to put in it.
    EXPECT_EQ(no_speech_doc({}, ScreenshotLinks::Name),
              "# No speech recorded\n\nThis recording has no speech to summarize.\n");
    const Entries entries{shot("shot-00m01s.png", 1000), shot("shot-00m02s.png", 2000)};
    EXPECT_EQ(no_speech_doc(entries, ScreenshotLinks::Name),
              "# No speech recorded\n\nThis recording has no speech to summarize.\n\n## Screenshots\n\n"
              "![shot-00m01s.png](shot-00m01s.png)\n\n![shot-00m02s.png](shot-00m02s.png)\n");
}

TEST(ScreenshotEnsureLinks, AddsOnlyTheMissingOnes) {
    const Entries entries{shot("shot-00m01s.png", 1000), shot("shot-00m02s.png", 2000)};
    // Neither target is what the name form would write, yet both links count as present, because
    // the alt text identifies the screenshot. Nothing is missing, so even the trailing blank line
    // survives.
    const std::string all = "Intro\n\n![shot-00m01s.png](x)\n\n![shot-00m02s.png](</a/shot-00m02s.png>)\n\n";
    EXPECT_EQ(ensure_links(all, entries, ScreenshotLinks::Name), all);
    // The second screenshot is linked in the middle of a sentence, which is enough, so only the
    // first is added.
    EXPECT_EQ(ensure_links("Summary.\n\nSee ![shot-00m02s.png](shot-00m02s.png).\n \n", entries, ScreenshotLinks::Path),
              "Summary.\n\nSee ![shot-00m02s.png](shot-00m02s.png).\n\n## Screenshots\n\n"
              "![shot-00m01s.png](</lib/Inbox/20240131-0905/shot-00m01s.png>)\n");
    // A bare mention of the name is not a link.
    EXPECT_EQ(ensure_links("shot-00m01s.png", {entries.data(), 1}, ScreenshotLinks::Name),
              "shot-00m01s.png\n\n## Screenshots\n\n![shot-00m01s.png](shot-00m01s.png)\n");
    // With no entries the trailing spaces are kept, since the text is trimmed only when a section
    // is added.
    EXPECT_EQ(ensure_links("Text  ", {}, ScreenshotLinks::Name), "Text  ");
}

}  // namespace
}  // namespace tolvarin::screenshots
