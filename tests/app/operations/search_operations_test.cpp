/*
 * Checks the core's transcript search: what it finds, what it keeps in its cache, and how a newer
 * search cuts an older one short. The cache sits behind a lock that a search needs, and each
 * search raises a generation counter before it waits for that lock. The tests read both through
 * AppCoreAccess and hold the lock themselves to fix the order of two searches.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "fakes/app_core_access.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using test::AppCoreAccess;
using test::CoreFixture;

// Gives each recording one transcript with a single "budget" line, so the total of a search equals
// count. The names rise with i: 2 becomes "20240002-0000", which sorts as the newest of three.
void add_recordings(CoreFixture& f, int count) {
    for (int i = 0; i < count; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "2024%04d-0000", i);
        const fs::path dir = f.root() / "Inbox" / folder;
        fs::create_directories(dir);
        test::write_file(dir / "transcript.md", "# Transcript\n\nHello.\nThe budget again.\n");
    }
}

std::size_t cached(CoreFixture& f) {
    return AppCoreAccess::search_cache(*f.core).with_locked(
        [](const SearchCache& cache) { return cache.documents.size(); });
}

TEST(CoreSearch, SearchesTheSettingsRootAndKeepsTheCache) {
    CoreFixture f;
    f.make();
    add_recordings(f, 3);
    // The query has a capital letter and the transcripts do not, so the match must ignore case.
    auto r = f.core->search({.query = "Budget"});
    ASSERT_TRUE(r.has_value()) << r.error().code();
    EXPECT_EQ(r->total, 3u);
    EXPECT_EQ(r->hits[0].folder, "20240002-0000");
    EXPECT_EQ(cached(f), 3u);

    // A root that is not a folder fails the search and empties the cache.
    fs::remove_all(f.root());
    test::write_file(f.root(), "not a folder");
    auto failed = f.core->search({.query = "budget"});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code(), "io_error");
    EXPECT_EQ(cached(f), 0u);
}

TEST(CoreSearch, ANewerSearchStopsTheOneWaitingOrRunning) {
    CoreFixture f;
    f.make();
    add_recordings(f, 20);
    auto& generation = AppCoreAccess::search_generation(*f.core);
    const auto wait_for_generation = [&](std::uint64_t value) {
        while (generation.load() != value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    // Declared outside the locked block because a future from std::async waits for its task when
    // destroyed. Inside the block that wait would hold the lock the tasks need.
    std::future<Result<search::SearchResults>> older;
    std::future<Result<search::SearchResults>> newer;
    // Both start while the cache is held, so neither can run before the
    // newer one has raised the generation.
    AppCoreAccess::search_cache(*f.core).with_locked([&](SearchCache&) {
        older = std::async(std::launch::async, [&] { return f.core->search({.query = "budget"}); });
        // Waiting for 1 before starting the second search settles which one is older; waiting for
        // 2 makes sure the older one is outdated before the lock is let go.
        wait_for_generation(1);
        newer = std::async(std::launch::async, [&] { return f.core->search({.query = "budget"}); });
        wait_for_generation(2);
    });
    // Being overtaken is no error: the older search still succeeds, with an empty result.
    const auto old_result = older.get();
    const auto new_result = newer.get();
    ASSERT_TRUE(old_result.has_value());
    ASSERT_TRUE(new_result.has_value());
    // The older one stopped at its first entry; the newer one saw everything.
    EXPECT_EQ(old_result->total, 0u);
    EXPECT_EQ(new_result->total, 20u);
    EXPECT_EQ(cached(f), 20u);
}

}  // namespace
}  // namespace tolvarin
