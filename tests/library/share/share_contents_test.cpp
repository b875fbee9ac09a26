/*
 * Checks how the chosen parts of a recording become shared pages, using real files in a temporary
 * library. A test writes its files, opens the folder as a Recording, and passes that with
 * ShareOptions to Contents::collect. The result is then checked as fields, as HTML sections, and
 * as finished pages: standalone_page carries images as data, while zip_page links to them by file
 * name. One test calls page directly and pins the bytes around the stylesheet. Files go to disk
 * before the recording is opened, since collect works on what is found there.
 */
#include "library/share/share_contents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/share/share_fixture.h"
#include "library/share/share_page.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;

class ShareContents : public test::ShareFixture {
protected:
    // Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
    // returns a value.
    Recording open() {
        auto r = Recording::open(root(), kProject, kFolder);
        EXPECT_TRUE(r.has_value());
        return *r;
    }

    // Counts the places where needle starts. The search resumes one character after the last hit,
    // so overlapping matches count too: "aa" is found twice in "aaa".
    static std::size_t count(const std::string& s, std::string_view needle) {
        std::size_t n = 0;
        for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    }
};

// Runs several choices over one full folder. Documents and screenshots come back in a fixed order
// whatever order they were asked for, and the page takes its name from the first chosen document,
// or is index.html when there is none.
TEST_F(ShareContents, Selection) {
    write_state(RecordingType::Meeting);
    write("summary.md", "# Sum\n");
    write("transcript.md", "# Transcript\n\nwords\n");
    write_audio(1000);
    add_shot("shot-00m01s.png", 1000);
    add_shot("shot-00m02s.png", 2000);
    using Shots = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        ShareFormat format;
        bool output, transcript, audio;
        // No value means all screenshots, while an empty list means none. The cases that want no
        // images must therefore pass an empty vector, not nullopt. Names are matched against the
        // recording's list: asking for 02, 09m09s, 01 and 02 again gives 01 and 02, once each.
        Shots shots;
        std::vector<std::string> documents;
        std::vector<std::string> screenshots;
        // Differs from the audio flag above when the format is Html: audio is taken along in a zip
        // and dropped for a single page.
        bool has_audio;
        const char* page;
    };
    const Case cases[] = {
        {"all", ShareFormat::Zip, true, true, true, std::nullopt, {"summary.md", "transcript.md"},
         {"shot-00m01s.png", "shot-00m02s.png"}, true, "summary.html"},
        {"shots named in any order, unknown and twice", ShareFormat::Zip, false, true, false,
         Shots{{"shot-00m02s.png", "shot-09m09s.png", "shot-00m01s.png", "shot-00m02s.png"}}, {"transcript.md"},
         {"shot-00m01s.png", "shot-00m02s.png"}, false, "transcript.html"},
        {"only screenshots", ShareFormat::Html, false, false, false, Shots{{"shot-00m02s.png"}}, {},
         {"shot-00m02s.png"}, false, "index.html"},
        {"audio ignored for html", ShareFormat::Html, true, false, true, Shots{std::vector<std::string>{}}, {"summary.md"}, {}, false,
         "summary.html"},
        {"audio alone in a zip", ShareFormat::Zip, false, false, true, Shots{std::vector<std::string>{}}, {}, {}, true, "index.html"},
    };
    const Recording r = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto contents = Contents::collect(r, ShareOptions{kProject, kFolder, c.format, c.output, c.transcript,
                                                          c.audio, c.shots});
        ASSERT_TRUE(contents.has_value()) << contents.error().message();
        std::vector<std::string> docs, shots;
        for (const auto& d : contents->documents) docs.push_back(d.first);
        for (const auto& s : contents->screenshots) shots.push_back(s.file);
        EXPECT_EQ(docs, c.documents);
        EXPECT_EQ(shots, c.screenshots);
        EXPECT_EQ(contents->audio.has_value(), c.has_audio);
        EXPECT_EQ(contents->page_name(), c.page);
        // Title and detail line describe the recording, not the selection. They stay the same even
        // where summary.md, the source of "Sum", was not chosen. The 1000 ms of audio show as
        // 00:01, also when the audio is left out.
        EXPECT_EQ(contents->title, "Sum");
        EXPECT_EQ(contents->meta, "Team · Meeting · 5 Nov 2026 19:51 · 00:01");
    }
}

// Audio and a screenshot exist in the folder, so the refusal comes from the choice and not from an
// empty recording. Asking for absent documents is no error in itself: they are skipped, and
// collect fails because nothing remains. Html with audio alone ends the same way, as the audio
// does not count there.
TEST_F(ShareContents, NothingChosen) {
    write_state(RecordingType::Prompt);  // no prompt.md written
    write_audio(1000);
    add_shot("shot-00m01s.png", 1000);
    struct Case {
        const char* name;
        ShareOptions options;
    };
    const Case cases[] = {
        {"all false, no shots", {kProject, kFolder, ShareFormat::Zip, false, false, false, std::vector<std::string>{}}},
        {"html with only the audio", {kProject, kFolder, ShareFormat::Html, false, false, true, std::vector<std::string>{}}},
        {"chosen documents missing",
         {kProject, kFolder, ShareFormat::Html, true, true, false, std::vector<std::string>{}}},
    };
    const Recording r = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto contents = Contents::collect(r, c.options);
        ASSERT_FALSE(contents.has_value());
        EXPECT_EQ(contents.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(contents.error().text(), "Choose at least one part to share");
    }
}

// Follows three screenshots through collect and sections. A is chosen and mentioned, so its bare
// file name becomes an image. B is mentioned but not chosen, so its reference is cut from the
// text. C is chosen but not mentioned, so it moves to a closing section.
TEST_F(ShareContents, OnlyChosenShotsStayAndTheRestCloseThePage) {
    // The transcript refers to A and B; A and C are chosen.
    write("transcript.md", "# Transcript\n\nshot-00m0as.png\n\nsaid ![shot-00m0bs.png](</x/shot-00m0bs.png>) so\n");
    add_shot("shot-00m0as.png", 1000, "A");
    add_shot("shot-00m0bs.png", 2000, "B");
    add_shot("shot-00m0cs.png", 3000, "C");
    // The Recording is a temporary that ends with this statement, so contents may not refer back
    // into it afterwards.
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Zip, false, true, false,
                                                           std::vector<std::string>{"shot-00m0as.png", "shot-00m0cs.png"}});
    ASSERT_TRUE(contents.has_value());
    // Cutting B's image leaves the spaces on both sides of it, hence the two between "said" and
    // "so".
    EXPECT_EQ(contents->documents.at(0).second,
              "# Transcript\n\n![shot-00m0as.png](shot-00m0as.png)\n\nsaid  so\n");
    // Linked lists the names an image may point to. The first section is the rendered transcript,
    // the second holds C alone, because A was already shown.
    const std::vector<std::string> sections = contents->sections(Linked{{"shot-00m0as.png", "shot-00m0cs.png"}});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_NE(sections[0].find("<img src=\"shot-00m0as.png\""), std::string::npos);
    EXPECT_EQ(sections[1], "<h2>Screenshots</h2>\n<p><img src=\"shot-00m0cs.png\" alt=\"shot-00m0cs.png\" /></p>\n");

    // A document that shows every chosen screenshot needs no closing section.
    auto only_a = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Zip, false, true, false,
                                                         std::vector<std::string>{"shot-00m0as.png"}});
    EXPECT_EQ(only_a->sections(Omitted{}).size(), 1u);
}

// Pins the page's frame byte for byte. Title and detail line are escaped, including both kinds of
// quote, while the sections are HTML already and go in unchanged.
TEST_F(ShareContents, PageGoldenBytes) {
    const std::string page_text = page("A & <B> \"q\" 'a'", "Team · \"x\" 'y'", {"<p>one</p>\n", "<p>two</p>\n"});
    // The policy sits in the page itself. Its img-src names data: for embedded images and 'self'
    // for linked ones, and the inline stylesheet needs 'unsafe-inline'. Everything else falls to
    // default-src 'none'.
    const std::string expected =
        "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: 'self'; "
        "style-src 'unsafe-inline'\">\n"
        "<title>A &amp; &lt;B&gt; &quot;q&quot; &#39;a&#39;</title>\n<style>";
    // Must stop the test on failure, because the stylesheet is cut out below by starting at
    // expected.size().
    ASSERT_EQ(page_text.substr(0, expected.size()), expected);
    const std::size_t style_end = page_text.find("</style>\n");
    ASSERT_NE(style_end, std::string::npos);
    // A page without screenshots carries the page's own rules only.
    const std::string style = page_text.substr(expected.size(), style_end - expected.size());
    EXPECT_FALSE(style.empty());
    EXPECT_EQ(style.find("img.shot-"), std::string::npos);
    EXPECT_EQ(style.find("url("), std::string::npos);
    EXPECT_EQ(page_text.substr(style_end),
              "</style>\n</head>\n<body>\n<main>\n<p class=\"meta\">Team · &quot;x&quot; &#39;y&#39;</p>\n"
              "<section>\n<p>one</p>\n</section>\n<section>\n<p>two</p>\n</section>\n"
              "<footer>Made with Tolvarin</footer>\n</main>\n</body>\n</html>\n");
}

// Renders both page kinds from one Contents, so neither depends on the format given to collect.
// The first screenshot is shown by the summary and the second by the closing section, which makes
// two images in each page.
TEST_F(ShareContents, StandaloneEmbedsAndZipPageLinks) {
    write_state(RecordingType::Meeting);
    write("summary.md", "# Q&A <draft>\n\nshot-00m01s.png\n");
    add_shot("shot-00m01s.png", 1000, "one");
    add_shot("shot-00m02s.png", 2000, "two");
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Html, true, false, false,
                                                           std::nullopt});
    ASSERT_TRUE(contents.has_value());
    const std::string standalone = contents->standalone_page();
    EXPECT_EQ(count(standalone, "<img src=\"data:image/png;base64,"), 2u);
    EXPECT_EQ(count(standalone, "src=\"shot-"), 0u);
    EXPECT_NE(standalone.find("<title>Q&amp;A &lt;draft&gt;</title>"), std::string::npos);
    // The heading appears in the title and in the body, and neither place may carry it as a raw
    // tag.
    EXPECT_EQ(standalone.find("<draft>"), std::string::npos);
    const std::string zip = contents->zip_page();
    EXPECT_EQ(count(zip, "data:image"), 0u);
    EXPECT_EQ(count(zip, "<img src=\"shot-00m01s.png\""), 1u);
    EXPECT_EQ(count(zip, "<img src=\"shot-00m02s.png\""), 1u);
}

// A summary and a transcript that both show a screenshot carry its data at
// both uses, as pages always have: no class, no rule past the page's own.
TEST_F(ShareContents, AScreenshotShownTwiceCarriesItsDataTwice) {
    write_state(RecordingType::Meeting, "summary.md");
    write("summary.md", "# Sum\n\nshot-00m01s.png\n\n![shot-00m02s.png](shot-00m02s.png)\n");
    write("transcript.md", "# Transcript\n\nwords ![shot-00m01s.png](shot-00m01s.png)\n");
    add_shot("shot-00m01s.png", 1000, "one");
    add_shot("shot-00m02s.png", 2000, "two");
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Html, true, true, false,
                                                           std::nullopt});
    ASSERT_TRUE(contents.has_value());
    const std::string standalone = contents->standalone_page();
    // b25l is "one" in Base64 and dHdv is "two", so the data is matched with the right name. The
    // summary shows both images and the transcript repeats the first: three tags, and no closing
    // section.
    EXPECT_EQ(count(standalone, "<img src=\"data:image/png;base64,b25l\" alt=\"shot-00m01s.png\" />"), 2u);
    EXPECT_EQ(count(standalone, "<img src=\"data:image/png;base64,dHdv\" alt=\"shot-00m02s.png\" />"), 1u);
    EXPECT_EQ(count(standalone, "<img"), 3u);
    EXPECT_EQ(count(standalone, "data:image"), 3u);
    // The same stylesheet as a page without any screenshot.
    const auto style_of = [](const std::string& html) {
        // Skips the 7 characters of the opening tag so that only the rules are compared.
        const std::size_t begin = html.find("<style>") + 7;
        return html.substr(begin, html.find("</style>") - begin);
    };
    EXPECT_EQ(style_of(standalone), style_of(page("t", "m", {"<p>x</p>\n"})));
    EXPECT_EQ(style_of(standalone).find("img.shot-"), std::string::npos);
}

// One screenshot used thousands of times through one reference: its data
// goes into the page three times (two uses and one style rule) and every
// further use is a tag of a few bytes that shows the same image, so the page
// stays a small multiple of the document and the image.
TEST_F(ShareContents, AScreenshotUsedThousandsOfTimesCarriesItsDataOnce) {
    constexpr std::size_t kUses = 3000;
    std::string image;
    // Fills 20,000 bytes by a fixed formula, so each run gets the same image: the first bytes are
    // 0, 138 and 25.
    for (std::size_t i = 0; image.size() < 20'000; ++i) image += static_cast<char>(i * 7919 % 251);
    std::string summary = "# Sum\n\n[s]: shot-00m01s.png\n\n";
    // Each use adds 8 bytes, which makes a summary of 24,030 bytes.
    for (std::size_t i = 0; i < kUses; ++i) summary += "![x][s] ";
    summary += "\n";
    write_state(RecordingType::Meeting, "summary.md");
    write("summary.md", summary);
    add_shot("shot-00m01s.png", 1000, image);
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Html, true, false, false,
                                                           std::nullopt});
    ASSERT_TRUE(contents.has_value());
    const std::string standalone = contents->standalone_page();
    // The limit is 6 * (24,030 + 20,000) = 264,180 bytes. Three Base64 copies of 26,668 characters
    // and 2,998 tags of 30 fit below it. A copy at each of the 3,000 uses would take about 80
    // million.
    EXPECT_LT(standalone.size(), 6 * (summary.size() + image.size()));
    EXPECT_EQ(count(standalone, "data:image/png;base64,"), 3u);
    EXPECT_EQ(count(standalone, "<img src=\"data:image/png;base64,"), 2u);
    // The first two uses carry the data themselves, and the class starts with the third.
    EXPECT_EQ(count(standalone, "<img class=\"shot-1\" alt=\"x\" />"), kUses - 2);
    const std::size_t rule = standalone.find("img.shot-1{content:url(data:image/png;base64,");
    ASSERT_NE(rule, std::string::npos);
    EXPECT_LT(rule, standalone.find("</style>"));
}

// With no state and no audio, the detail line leaves out kind and length and keeps project and
// date. The screenshots form the one section.
TEST_F(ShareContents, ScreenshotsOnlyPage) {
    add_shot("shot-00m01s.png", 1000);
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Zip, false, false, false,
                                                           std::nullopt});
    ASSERT_TRUE(contents.has_value());
    const std::string zip = contents->zip_page();
    EXPECT_EQ(count(zip, "<section>"), 1u);
    EXPECT_NE(zip.find("<section>\n<h2>Screenshots</h2>\n"), std::string::npos);
    EXPECT_NE(zip.find("<p class=\"meta\">Team · 5 Nov 2026 19:51</p>"), std::string::npos);
    EXPECT_NE(zip.find("<footer>Made with Tolvarin</footer>"), std::string::npos);
}

// The screenshot is an ordinary file when collect runs and a link when the page is built, so the
// check has to hold at the time the bytes are read.
TEST_F(ShareContents, SymlinkedScreenshotNeverEmbedded) {
    tolvarin::test::write_file(root() / "secret.png", "SECRET");
    add_shot("shot-00m01s.png", 1000, "one");
    auto contents = Contents::collect(open(), ShareOptions{kProject, kFolder, ShareFormat::Html, false, false, false,
                                                           std::nullopt});
    ASSERT_TRUE(contents.has_value());
    // Swapped for a link after the choice was made.
    fs::remove(dir() / "shot-00m01s.png");
    fs::create_symlink(root() / "secret.png", dir() / "shot-00m01s.png");
    const std::string standalone = contents->standalone_page();
    // No image data at all may appear: the page neither follows the link nor falls back on the
    // bytes "one" that were there before.
    EXPECT_EQ(standalone.find("data:image"), std::string::npos);
    EXPECT_EQ(standalone.find("U0VDUkVU"), std::string::npos);  // "SECRET" in Base64
}

}  // namespace
}  // namespace tolvarin::share
