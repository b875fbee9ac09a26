#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/files/read_caps.h"
#include "library/search/hostile_search_text.h"
#include "library/search/library_builder.h"
#include "library/search/plain_text.h"
#include "library/search/search.h"
#include "library/search/snippet.h"

// Documents at the largest size a search reads, in the shapes that once made
// the search's reading of Markdown or its matching take minutes: each is
// read, matched and cut into a snippet as an ordinary one is. A return to
// reading a line again for every "[" shows as the test running past its
// time-out.
namespace tolvarin::search {
namespace {

using test::LibraryBuilder;

constexpr std::size_t kLargestSearched = atomic::kDocumentCap;

// Compares without printing megabytes: the sizes and the first difference.
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at byte " << at << ": got \""
                                         << got.substr(at, 40) << "\", want \"" << want.substr(at, 40) << "\"";
}

TEST(PlainText, HostileLinesAtTheDocumentCap) {
    for (const test::SearchTextShape& shape : test::search_text_shapes(kLargestSearched)) {
        SCOPED_TRACE(shape.name);
        ASSERT_LE(shape.text.size(), kLargestSearched);
        EXPECT_TRUE(same_text(plain_text(shape.text), shape.plain));
    }
}

// The shapes of links that open and never close or close at the very end,
// and of text that folds to nothing, in one library, each followed by a line
// holding the word searched for: one search finds them all, each with the
// snippet of its own plain text. (Every shape's plain text is checked above;
// six documents at the cap keep this within a sanitized build's patience.)
TEST(Search, FindsAndCutsSnippetsInHostileDocumentsAtTheCap) {
    constexpr std::string_view kLast = "\nbudget";
    constexpr std::string_view kPicked[] = {
        "\"![\" repeated",      "\"[x](\" repeated, never closed", "\"![x](\" repeated, closed at the end",
        "lines of \"[a](\"",   "\"[\" runs, then one link",       "zero-width spaces",
    };
    std::vector<test::SearchTextShape> shapes = test::search_text_shapes(kLargestSearched - kLast.size());
    std::erase_if(shapes, [&](const test::SearchTextShape& shape) {
        return std::find(std::begin(kPicked), std::end(kPicked), shape.name) == std::end(kPicked);
    });
    ASSERT_EQ(shapes.size(), std::size(kPicked));
    LibraryBuilder lib;
    std::map<std::string, std::string> plain_by_folder;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string folder = (i < 10 ? "20240101-090" : "20240101-09") + std::to_string(i);
        LibraryBuilder::file(lib.recording("Inbox", folder), "transcript.md", shapes[i].text + std::string(kLast));
        plain_by_folder[folder] = shapes[i].plain.empty() ? "budget" : shapes[i].plain + "\nbudget";
    }

    SearchCache cache;
    const auto found = search(lib.root(), {.query = "budget"}, cache, [] { return false; });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->total, shapes.size());
    ASSERT_EQ(found->hits.size(), shapes.size());
    for (const SearchHit& hit : found->hits) {
        SCOPED_TRACE(hit.folder);
        EXPECT_EQ(hit.field, SearchField::Transcript);
        EXPECT_EQ(hit.snippet, snippet(plain_by_folder.at(hit.folder), {"budget"}));
    }
}

// A phrase as long as half the document whose start matches at every byte
// of it: matching that compares the phrase afresh from each byte takes
// minutes for each document.
TEST(Search, PhraseOfHalfTheCapInTranscriptsOfOneLetter) {
    LibraryBuilder lib;
    const std::string letters(kLargestSearched, 'a');
    for (const char* folder : {"20240101-0900", "20240101-0901", "20240101-0902"}) {
        LibraryBuilder::file(lib.recording("Inbox", folder), "transcript.md", letters);
    }
    LibraryBuilder::file(lib.recording("Inbox", "20240101-0903"), "transcript.md", letters.substr(1) + "b");
    const std::string phrase = std::string(kLargestSearched / 2, 'a') + "b";

    SearchCache cache;
    const auto found = search(lib.root(), {.query = "\"" + phrase + "\""}, cache, [] { return false; });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->total, 1u);
    ASSERT_EQ(found->hits.size(), 1u);
    EXPECT_EQ(found->hits[0].folder, "20240101-0903");
    EXPECT_EQ(found->hits[0].field, SearchField::Transcript);
    // The phrase is longer than the snippet's window: nothing in it is marked.
    for (const SnippetPart& part : found->hits[0].snippet) EXPECT_FALSE(part.hit);
}

}  // namespace
}  // namespace tolvarin::search
