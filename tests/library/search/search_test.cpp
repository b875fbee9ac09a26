#include "library/search/search.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "library/search/library_builder.h"
#include "support/scoped_affinity.h"

namespace tolvarin::search {
namespace {

namespace fs = std::filesystem;
using test::LibraryBuilder;

constexpr auto never = [] { return false; };

// project/folder of each hit, in order.
std::vector<std::string> names(const SearchResults& r) {
    std::vector<std::string> out;
    for (const SearchHit& h : r.hits) out.push_back(h.project + "/" + h.folder);
    return out;
}

std::string snippet_text(const SearchHit& hit) {
    std::string out;
    for (const SnippetPart& p : hit.snippet) out += p.text;
    return out;
}

SearchResults run(const LibraryBuilder& lib, SearchRequest request, SearchCache& cache) {
    auto r = search(lib.root(), request, cache, never);
    EXPECT_TRUE(r.has_value()) << r.error().code();
    return r.value_or(SearchResults{});
}

SearchResults run(const LibraryBuilder& lib, SearchRequest request) {
    SearchCache cache;
    return run(lib, std::move(request), cache);
}

TEST(Search, QueryWithoutTermsAnswersNothingAndLeavesTheCache) {
    LibraryBuilder lib;
    LibraryBuilder::file(lib.recording("Inbox", "20240131-0905"), "transcript.md", "anything");
    SearchCache cache;
    cache.documents["kept"] = CachedDocument{};
    for (const char* query : {"", "   ", "\"\""}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(run(lib, {.query = query}, cache), SearchResults{});
        EXPECT_EQ(cache.documents.size(), 1u);
    }
}

TEST(Search, ScoresFieldsTitlesAndSnippets) {
    LibraryBuilder lib;
    // No written document; the import title holds budget, the transcript q3.
    const fs::path imported = lib.recording("Inbox", "20240131-0905");
    LibraryBuilder::import_title(imported, "Budget call");
    LibraryBuilder::file(imported, "transcript.md", "# Transcript\n\nWe moved the q3 numbers.\n");
    // budget only in the transcript.
    const fs::path spoken = lib.recording("Inbox", "20240130-0800");
    LibraryBuilder::kind(spoken, RecordingType::Meeting);
    LibraryBuilder::file(spoken, "transcript.md", "# Transcript\n\nHello all.\nThe **budget** is tight.\n");
    // A summary whose first line is the title and whose body holds budget.
    const fs::path summarised = lib.recording("Work", "20240129-0700");
    LibraryBuilder::kind(summarised, RecordingType::Brainstorm);
    LibraryBuilder::file(summarised, "summary.md", "# Ideas\n\n- Cut the [budget](x) by half\n");
    LibraryBuilder::file(summarised, "transcript.md", "# Transcript\n\nbudget talk\n");

    const SearchResults both = run(lib, {.query = "budget Q3"});
    ASSERT_EQ(names(both), std::vector<std::string>{"Inbox/20240131-0905"});
    EXPECT_EQ(both.total, 1u);
    EXPECT_EQ(both.terms, (std::vector<std::string>{"budget", "q3"}));
    const SearchHit& hit = both.hits[0];
    EXPECT_EQ(hit.title, "Budget call");
    EXPECT_EQ(hit.kind, std::nullopt);
    EXPECT_EQ(hit.field, SearchField::Transcript);
    EXPECT_EQ(hit.snippet, (std::vector<SnippetPart>{{"We moved the ", false}, {"q3", true}, {" numbers.", false}}));

    // Title 8 (imported) before output 4 (summarised) before transcript 1.
    const SearchResults one = run(lib, {.query = "budget"});
    EXPECT_EQ(names(one), (std::vector<std::string>{"Inbox/20240131-0905", "Work/20240129-0700",
                                                    "Inbox/20240130-0800"}));
    EXPECT_EQ(one.hits[0].field, SearchField::Title);
    // A title match shows the start of the transcript when there is no summary.
    EXPECT_EQ(snippet_text(one.hits[0]), "We moved the q3 numbers.");
    EXPECT_EQ(one.hits[1].title, "Ideas");
    EXPECT_EQ(one.hits[1].field, SearchField::Output);
    EXPECT_EQ(one.hits[1].kind, RecordingType::Brainstorm);
    EXPECT_EQ(one.hits[1].snippet,
              (std::vector<SnippetPart>{{"Ideas Cut the ", false}, {"budget", true}, {" by half", false}}));
    EXPECT_EQ(one.hits[2].field, SearchField::Transcript);
    EXPECT_EQ(one.hits[2].title, "Hello all.");
    EXPECT_EQ(snippet_text(one.hits[2]), "Hello all. The budget is tight.");

    // Without pipeline.json the import title comes before the summary's
    // first line; a match there shows the summary's start.
    const fs::path titled = lib.recording("Work", "20240128-0700");
    LibraryBuilder::import_title(titled, "Quarterly plan");
    LibraryBuilder::file(titled, "summary.md", "# Notes\n\nNothing to see");
    LibraryBuilder::file(titled, "transcript.md", "# Transcript\n\nquiet");
    const SearchResults title = run(lib, {.query = "quarterly"});
    ASSERT_EQ(names(title), std::vector<std::string>{"Work/20240128-0700"});
    EXPECT_EQ(title.hits[0].field, SearchField::Title);
    EXPECT_EQ(title.hits[0].title, "Quarterly plan");
    EXPECT_EQ(snippet_text(title.hits[0]), "Notes Nothing to see");

    // The project name counts too.
    EXPECT_EQ(names(run(lib, {.query = "work budget"})), std::vector<std::string>{"Work/20240129-0700"});
}

// The written document searched is the one the reading pane shows: the
// summary a failed write-again as a prompt left, the output pipeline.json
// names whatever the kind, and that one when both files are there. The
// other document is not searched.
TEST(Search, ReadsTheWrittenDocumentTheFolderHolds) {
    struct Case {
        const char* name;
        const char* folder;
        RecordingType kind;
        std::optional<std::string> named;
        const char* shown;
        const char* other;  // a document that is there but not shown, or none
        const char* word;
        const char* title;
    };
    const Case cases[] = {
        {"a write-again as a prompt that failed", "20240131-0905", RecordingType::Prompt, std::nullopt, "summary.md",
         nullptr, "alpha", "Alpha notes"},
        {"the named output of the other kind", "20240131-0906", RecordingType::Meeting, "prompt.md", "prompt.md",
         nullptr, "bravo", "Bravo notes"},
        {"both present, the named one", "20240131-0907", RecordingType::Meeting, "prompt.md", "prompt.md",
         "summary.md", "charlie", "Charlie notes"},
        {"both present, the kind's own", "20240131-0908", RecordingType::Prompt, std::nullopt, "prompt.md",
         "summary.md", "delta", "Delta notes"},
    };
    LibraryBuilder lib;
    for (const Case& c : cases) {
        const fs::path dir = lib.recording("Inbox", c.folder);
        PipelineState state;
        state.kind = c.kind;
        state.stage = PipelineStage::Failed;
        state.output = c.named;
        state.updated_at = "2024-01-31T09:05:00";
        LibraryBuilder::file(dir, "pipeline.json", pipeline_state::encode(state));
        std::string body = "# " + std::string(c.title) + "\n\n";
        for (int i = 0; i < 40; ++i) body += std::string(c.word) + " figures. ";
        LibraryBuilder::file(dir, c.shown, body);
        if (c.other) LibraryBuilder::file(dir, c.other, "# Hidden\n\nzulu\n");
        LibraryBuilder::file(dir, "transcript.md", "# Transcript\n\nSpoken words\n");
    }
    // Twice over one cache: the second search takes pipeline.json's facts
    // from the cache.
    SearchCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pass ? ", cached" : ""));
            const SearchResults r = run(lib, {.query = c.word}, cache);
            ASSERT_EQ(names(r), std::vector<std::string>{"Inbox/" + std::string(c.folder)});
            EXPECT_EQ(r.hits[0].field, SearchField::Output);
            EXPECT_EQ(r.hits[0].title, c.title);
            EXPECT_EQ(r.hits[0].kind, c.kind);
            // The snippet comes from that document, not from the transcript.
            EXPECT_TRUE(snippet_text(r.hits[0]).starts_with(std::string(c.title) + " " + c.word + " figures."))
                << snippet_text(r.hits[0]);
        }
        EXPECT_EQ(run(lib, {.query = "zulu"}, cache).total, 0u);
    }
}

TEST(Search, OrdersEqualScoresNewestFirstThenByProject) {
    LibraryBuilder lib;
    for (const char* folder : {"20240131-0905", "20240131-0905-3", "20240131-0905-2", "20240201-0000"}) {
        LibraryBuilder::file(lib.recording("B", folder), "transcript.md", "word");
    }
    LibraryBuilder::file(lib.recording("A", "20240131-0905"), "transcript.md", "word");
    LibraryBuilder::file(lib.recording("C", "20240131-0905"), "transcript.md", "word");
    EXPECT_EQ(names(run(lib, {.query = "word"})),
              (std::vector<std::string>{"B/20240201-0000", "B/20240131-0905-3", "B/20240131-0905-2",
                                        "A/20240131-0905", "B/20240131-0905", "C/20240131-0905"}));
}

TEST(Search, FiltersByProjectKindAndArchive) {
    LibraryBuilder lib;
    const fs::path bare = lib.recording("Inbox", "20240101-0000");  // no pipeline.json
    LibraryBuilder::file(bare, "summary.md", "word");
    const fs::path meeting = lib.recording("Inbox", "20240102-0000");
    LibraryBuilder::kind(meeting, RecordingType::Meeting);
    LibraryBuilder::file(meeting, "transcript.md", "word");
    const fs::path prompt = lib.recording("Inbox", "20240103-0000");
    LibraryBuilder::kind(prompt, RecordingType::Prompt);
    LibraryBuilder::file(prompt, "prompt.md", "word");
    LibraryBuilder::archive(prompt);
    const fs::path old = lib.recording("Old", "20240104-0000");
    LibraryBuilder::kind(old, RecordingType::Meeting);
    LibraryBuilder::file(old, "transcript.md", "word");
    LibraryBuilder::archive(lib.root() / "Old");
    // Not recordings: a file, a badly named folder, a link to a recording.
    LibraryBuilder::file(lib.root() / "Inbox", "20240105-0000", "word");
    LibraryBuilder::file(lib.recording("Inbox", "notes"), "transcript.md", "word");
    fs::create_directory_symlink(meeting, lib.root() / "Inbox" / "20240106-0000");

    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        SearchRequest request;
        Names hits;
    };
    const Case cases[] = {
        {"everything", {.query = "word"},
         Names{"Old/20240104-0000", "Inbox/20240103-0000", "Inbox/20240102-0000", "Inbox/20240101-0000"}},
        {"project in another letter case", {.query = "word", .project = "inBOX"},
         Names{"Inbox/20240103-0000", "Inbox/20240102-0000", "Inbox/20240101-0000"}},
        {"meetings never include one without pipeline.json",
         {.query = "word", .kinds = {RecordingType::Meeting}}, Names{"Old/20240104-0000", "Inbox/20240102-0000"}},
        {"two kinds", {.query = "word", .kinds = {RecordingType::Prompt, RecordingType::Brainstorm}},
         Names{"Inbox/20240103-0000"}},
        {"archived only", {.query = "word", .archived_only = true}, Names{"Old/20240104-0000", "Inbox/20240103-0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchResults r = run(lib, c.request);
        EXPECT_EQ(names(r), c.hits);
        for (const SearchHit& h : r.hits) EXPECT_EQ(h.archived, h.project == "Old" || h.folder == "20240103-0000");
    }
    const SearchResults all = run(lib, {.query = "word"});
    EXPECT_EQ(all.hits[3].kind, std::nullopt);
    EXPECT_EQ(all.hits[3].field, SearchField::Output);
    EXPECT_EQ(all.hits[1].kind, RecordingType::Prompt);
}

TEST(Search, LimitCutsHitsButNotTheTotal) {
    LibraryBuilder lib;
    for (int i = 0; i < 501; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "2024%04d-0000", i);
        LibraryBuilder::file(lib.recording("P", folder), "transcript.md", "word");
    }
    struct Case {
        const char* name;
        std::optional<std::uint32_t> limit;
        std::size_t hits;
    };
    const Case cases[] = {{"default", std::nullopt, 100}, {"zero gives one", 0, 1}, {"seven", 7, 7},
                          {"1000 gives 500", 1000, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchResults r = run(lib, {.query = "word", .limit = c.limit});
        EXPECT_EQ(r.hits.size(), c.hits);
        EXPECT_EQ(r.total, 501u);
    }
    // A recording lacking a term is not counted.
    LibraryBuilder::file(lib.recording("P", "20249999-0000"), "transcript.md", "other");
    EXPECT_EQ(run(lib, {.query = "word"}).total, 501u);
}

// Replaces a file's content and gives it back the time it had, as an editor
// that keeps the size and the time would.
void rewrite_keeping_time(const fs::path& path, std::string_view content) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    tolvarin::test::write_file(path, content);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Search, CacheReusesUnchangedDocumentsAndRereadsChangedOnes) {
    LibraryBuilder lib;
    const fs::path dir = lib.recording("Inbox", "20240131-0905");
    LibraryBuilder::kind(dir, RecordingType::Meeting);
    // The first line is the title, read afresh every time; the rest only
    // through the cache.
    LibraryBuilder::file(dir, "summary.md", "# Head\nalpha");
    LibraryBuilder::file(dir, "transcript.md", "omega");
    SearchCache cache;
    EXPECT_EQ(run(lib, {.query = "alpha"}, cache).total, 1u);
    EXPECT_EQ(cache.documents.size(), 2u);

    // Same size and time: the cached text answers, the file is not read.
    rewrite_keeping_time(dir / "summary.md", "# Head\nbravo");
    EXPECT_EQ(run(lib, {.query = "alpha"}, cache).total, 1u);
    EXPECT_EQ(run(lib, {.query = "bravo"}, cache).total, 0u);

    // A new size makes the next search read it again.
    LibraryBuilder::file(dir, "summary.md", "# Head\ncharlie");
    EXPECT_EQ(run(lib, {.query = "charlie"}, cache).total, 1u);
    EXPECT_EQ(run(lib, {.query = "alpha"}, cache).total, 0u);

    // A complete search keeps exactly the documents it looked at.
    fs::remove(dir / "transcript.md");
    run(lib, {.query = "charlie"}, cache);
    ASSERT_EQ(cache.documents.size(), 1u);
    EXPECT_TRUE(cache.documents.contains((dir / "summary.md").native()));
}

TEST(Search, StoppedSearchAnswersWhatItFoundAndKeepsTheRestCached) {
    LibraryBuilder lib;
    for (const char* folder : {"20240101-0000", "20240102-0000", "20240103-0000", "20240104-0000"}) {
        LibraryBuilder::file(lib.recording("P", folder), "transcript.md", "word");
    }
    SearchCache cache;
    EXPECT_EQ(run(lib, {.query = "word"}, cache).total, 4u);
    ASSERT_EQ(cache.documents.size(), 4u);

    int asked = 0;
    auto stop_after_two = [&] { return ++asked > 2; };
    auto r = search(lib.root(), {.query = "word"}, cache, stop_after_two);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->total, 2u);
    EXPECT_EQ(r->hits.size(), 2u);
    // The two visited and the two it did not reach.
    EXPECT_EQ(cache.documents.size(), 4u);
}

TEST(Search, UnlistableRootFailsAndEmptiesTheCache) {
    LibraryBuilder lib;
    fs::create_directories(lib.root().parent_path());
    tolvarin::test::write_file(lib.root(), "not a folder");
    SearchCache cache;
    cache.documents["x"] = CachedDocument{};
    auto r = search(lib.root(), {.query = "word"}, cache, never);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "io_error");
    EXPECT_TRUE(cache.documents.empty());
}

TEST(Search, UnreadableDocumentsCountAsAbsent) {
    LibraryBuilder lib;
    const fs::path dir = lib.recording("Inbox", "20240131-0905");
    LibraryBuilder::kind(dir, RecordingType::Meeting);
    LibraryBuilder::file(dir, "summary.md", "# Head\nword \xff\xfe");
    LibraryBuilder::file(dir, "transcript.md", "# Head\n" + std::string(4 * 1024 * 1024 - 6, 'w'));
    SearchCache cache;
    EXPECT_EQ(run(lib, {.query = "word"}, cache).total, 0u);
    EXPECT_EQ(run(lib, {.query = "www"}, cache).total, 0u);
    EXPECT_TRUE(cache.documents.empty());
}

TEST(Search, CacheKeepsKindsAndTitlesUntilTheirFilesChange) {
    LibraryBuilder lib;
    const fs::path dir = lib.recording("Inbox", "20240131-0905");
    LibraryBuilder::kind(dir, RecordingType::Meeting);
    LibraryBuilder::file(dir, "summary.md", "# Old title\nalpha");
    SearchCache cache;
    const SearchRequest meetings{.query = "alpha", .kinds = {RecordingType::Meeting}};
    SearchResults r = run(lib, meetings, cache);
    ASSERT_EQ(r.total, 1u);
    EXPECT_EQ(r.hits[0].title, "Old title");
    EXPECT_EQ(cache.kinds.size(), 1u);

    // Same size and time: neither pipeline.json (now unreadable as JSON) nor
    // the summary's first line is read again.
    const std::uint64_t state_size = fs::file_size(dir / "pipeline.json");
    rewrite_keeping_time(dir / "pipeline.json", std::string(state_size, ' '));
    rewrite_keeping_time(dir / "summary.md", "# New title\nalpha");
    r = run(lib, meetings, cache);
    ASSERT_EQ(r.total, 1u);
    EXPECT_EQ(r.hits[0].kind, RecordingType::Meeting);
    EXPECT_EQ(r.hits[0].title, "Old title");

    // Changed files are read again.
    LibraryBuilder::kind(dir, RecordingType::Brainstorm);
    LibraryBuilder::file(dir, "summary.md", "# Newer title\nalpha");
    EXPECT_EQ(run(lib, meetings, cache).total, 0u);
    r = run(lib, {.query = "alpha", .kinds = {RecordingType::Brainstorm}}, cache);
    ASSERT_EQ(r.total, 1u);
    EXPECT_EQ(r.hits[0].title, "Newer title");

    // Without pipeline.json the recording has no kind, and the cache no entry.
    fs::remove(dir / "pipeline.json");
    r = run(lib, {.query = "alpha"}, cache);
    ASSERT_EQ(r.total, 1u);
    EXPECT_EQ(r.hits[0].kind, std::nullopt);
    EXPECT_TRUE(cache.kinds.empty());
}

TEST(Search, StoppedSearchDropsVisitedDocumentsThatNoLongerRead) {
    LibraryBuilder lib;
    std::vector<fs::path> dirs;
    for (const char* folder : {"20240101-0000", "20240102-0000", "20240103-0000", "20240104-0000"}) {
        dirs.push_back(lib.recording("P", folder));
        LibraryBuilder::file(dirs.back(), "transcript.md", "word");
    }
    SearchCache cache;
    EXPECT_EQ(run(lib, {.query = "word"}, cache).total, 4u);
    for (const fs::path& dir : dirs) LibraryBuilder::file(dir, "transcript.md", "word \xff");

    int asked = 0;
    auto stop_after_two = [&] { return ++asked > 2; };
    ASSERT_TRUE(search(lib.root(), {.query = "word"}, cache, stop_after_two).has_value());
    // The two it reached no longer read; the two it did not reach stay.
    EXPECT_EQ(cache.documents.size(), 2u);
}

// Enough recordings for several threads to share the walk.
class LargeLibrary : public ::testing::Test {
protected:
    static constexpr int kProjects = 3;
    static constexpr int kPerProject = 300;

    void SetUp() override {
        for (int p = 0; p < kProjects; ++p) {
            for (int i = 0; i < kPerProject; ++i) {
                // The same stamps in every project, a few minutes twice.
                char folder[32];
                std::snprintf(folder, sizeof folder, "202401%02d-%02d%02d%s", 1 + i % 28, i / 28 % 24, i % 60,
                              i % 50 == 0 ? "-2" : "");
                const fs::path dir = lib.recording("P" + std::to_string(p), folder);
                // Every seventh is a meeting with the word in its summary,
                // whose first line is the title: a lower score than the
                // others, whose title is the transcript's word.
                if (i % 7 == 0) {
                    LibraryBuilder::kind(dir, RecordingType::Meeting);
                    LibraryBuilder::file(dir, "summary.md", "# T\nword");
                }
                LibraryBuilder::file(dir, "transcript.md", "word");
            }
        }
    }

    LibraryBuilder lib;
};

TEST_F(LargeLibrary, AnswersAsOneWalkWouldWithEveryThread) {
    SearchCache cache;
    const SearchResults r = run(lib, {.query = "word", .limit = 500}, cache);
    EXPECT_EQ(r.total, static_cast<std::uint32_t>(kProjects * kPerProject));
    ASSERT_EQ(r.hits.size(), 500u);
    EXPECT_EQ(cache.documents.size(), static_cast<std::size_t>(kProjects * (kPerProject + (kPerProject + 6) / 7)));

    // The ranking, checked pairwise: score, then stamp and number newest
    // first, then project.
    auto rank = [](const SearchHit& h) {
        const int score = h.field == SearchField::Output ? 4 : 8;
        const std::string suffix = h.folder.size() > 13 ? h.folder.substr(14) : "1";
        return std::tuple(-score, h.folder.substr(0, 13), std::stoi(suffix), h.project);
    };
    for (std::size_t i = 1; i < r.hits.size(); ++i) {
        const auto [s0, stamp0, seq0, p0] = rank(r.hits[i - 1]);
        const auto [s1, stamp1, seq1, p1] = rank(r.hits[i]);
        ASSERT_TRUE(s0 < s1 || (s0 == s1 && (stamp0 > stamp1 || (stamp0 == stamp1 && (seq0 > seq1 ||
                                                                                     (seq0 == seq1 && p0 < p1))))))
            << names(r)[i - 1] << " before " << names(r)[i];
    }
    // Identical when the cache answers.
    EXPECT_EQ(run(lib, {.query = "word", .limit = 500}, cache), r);
}

// More walkers than the processors taskset or a cpuset leaves the process
// only take turns on them.
TEST(Search, WalksWithNoMoreThreadsThanTheProcessMayUse) {
    tolvarin::test::ScopedAffinity one(1);
    ASSERT_TRUE(one.pinned());
    EXPECT_EQ(max_walkers(), 1u);
}

TEST_F(LargeLibrary, StoppedWalkKeepsEveryDocumentCached) {
    SearchCache cache;
    run(lib, {.query = "word"}, cache);
    const std::size_t documents = cache.documents.size();

    std::atomic<int> asked = 0;
    auto stop_soon = [&] { return ++asked > 100; };
    auto r = search(lib.root(), {.query = "word"}, cache, stop_soon);
    ASSERT_TRUE(r.has_value());
    EXPECT_LE(r->total, 100u);
    EXPECT_EQ(cache.documents.size(), documents);
}


// A small library of varied documents (accented and Cyrillic words, a word
// in titles only, a phrase, a word in every recording) searched with a cache
// whose text budget holds only a few of them.
class BoundedCache : public ::testing::Test {
protected:
    void SetUp() override {
        const char* words[] = {"alpha", "bravo", "crème", "délta", "echo", "foxtrot", "гольф", "hotel", "india"};
        for (int i = 0; i < 24; ++i) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "202402%02d-0900", 1 + i);
            const fs::path dir = lib.recording(i % 3 == 0 ? "Budget Team" : "Inbox", folder);
            std::string summary = "# Title " + std::string(words[i % 9]) + "\n";
            std::string transcript = "# Transcript\n\n";
            for (int w = 0; w < 40; ++w) {
                transcript += std::string(words[(i * 7 + w * 5) % 9]) + (w % 6 == 5 ? ".\n" : " ");
                if (w % 4 == 0) summary += std::string(words[(i + w) % 9]) + " common ";
            }
            if (i % 5 == 0) transcript += "the quarterly forecast review";
            if (i % 2 == 0) {
                LibraryBuilder::kind(dir, RecordingType::Meeting);
                LibraryBuilder::file(dir, "summary.md", summary);
            }
            LibraryBuilder::file(dir, "transcript.md", transcript);
        }
    }

    LibraryBuilder lib;
};

TEST_F(BoundedCache, AnswersAsAnUnboundedCacheAndKeepsItsTextsWithinTheBudget) {
    const std::vector<std::string> queries = {
        "alpha",             // in some documents
        "common",            // in every summary
        "CREME",             // folded
        "golf",              // transliterated from Cyrillic
        "title hotel",       // a title's words
        "\"forecast review\"",  // a phrase
        "budget echo",       // a project's name and a word
        "ec",                // shorter than a run: never ruled out
        "zulu",              // nowhere
        "alpha zulu",        // one term nowhere
    };
    SearchCache unbounded;
    SearchCache bounded;
    bounded.text_budget = 2000;
    // Warm rounds, and again after every text was let go.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) bounded.text_budget = 0;
        for (const std::string& query : queries) {
            SCOPED_TRACE(query + ", round " + std::to_string(round));
            const SearchResults expected = run(lib, {.query = query}, unbounded);
            EXPECT_EQ(run(lib, {.query = query}, bounded), expected);
            EXPECT_LE(text_bytes(bounded), bounded.text_budget);
        }
    }
    EXPECT_EQ(bounded.documents.size(), unbounded.documents.size());
    EXPECT_LT(cache_bytes(bounded), cache_bytes(unbounded));
}

TEST(Search, DocumentWithoutItsTextIsReadOnlyForTermsItsRunsLetThrough) {
    LibraryBuilder lib;
    const fs::path dir = lib.recording("Inbox", "20240301-0900");
    // The title is the line under the heading; the words come after it.
    LibraryBuilder::file(dir, "transcript.md", "# Transcript\n\nNotes\nthe word alpha");
    SearchCache cache;
    cache.text_budget = 0;
    EXPECT_EQ(run(lib, {.query = "word alpha"}, cache).total, 1u);
    ASSERT_EQ(cache.documents.count((dir / "transcript.md").native()), 1u);
    EXPECT_FALSE(cache.documents.at((dir / "transcript.md").native()).folded);

    // Same size and time, another word: a query whose terms the old runs
    // rule out is answered without reading the file...
    rewrite_keeping_time(dir / "transcript.md", "# Transcript\n\nNotes\nthe word bravo");
    EXPECT_EQ(run(lib, {.query = "bravo"}, cache).total, 0u);
    // ...and one they let through reads what the file holds now.
    EXPECT_EQ(run(lib, {.query = "alpha"}, cache).total, 0u);
    EXPECT_EQ(run(lib, {.query = "word"}, cache).total, 1u);
}

}  // namespace
}  // namespace tolvarin::search
