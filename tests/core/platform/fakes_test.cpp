#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/fake_clock.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_trash.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

TEST(FakeTrash, MovesItemsIntoItsBinKeepingSameNamesApart) {
    TempDir dir;
    fs::create_directories(dir / "a" / "rec");
    fs::create_directories(dir / "b" / "rec");
    fs::create_directory(dir / "bin");
    FakeTrash trash(dir / "bin");

    ASSERT_TRUE(trash.trash(dir / "a" / "rec").has_value());
    ASSERT_TRUE(trash.trash(dir / "b" / "rec").has_value());

    EXPECT_FALSE(fs::exists(dir / "a" / "rec"));
    EXPECT_FALSE(fs::exists(dir / "b" / "rec"));
    EXPECT_TRUE(fs::is_directory(dir / "bin" / "rec"));
    // Both items are called rec, so the second gets the suffix .2 instead of replacing or merging
    // into the first.
    EXPECT_TRUE(fs::is_directory(dir / "bin" / "rec.2"));
    // The record holds the original paths in call order, not the names inside the bin.
    EXPECT_EQ(trash.trashed(), (std::vector<fs::path>{dir / "a" / "rec", dir / "b" / "rec"}));

    auto missing = trash.trash(dir / "gone");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "NotFound");
}

TEST(FakeTrash, InjectedFailureIsAnsweredOnceAndNotRecorded) {
    FakeTrash trash;
    trash.fail_next(AppError::io("Could not move it to the Trash: busy"));
    EXPECT_EQ(trash.trash("/x").error().message(), "Could not move it to the Trash: busy");
    // The injected failure was used up by the first call, and only the successful /y is recorded.
    EXPECT_TRUE(trash.trash("/y").has_value());
    EXPECT_EQ(trash.trashed(), std::vector<fs::path>{"/y"});
}

TEST(FakeClockAndOpener, AnswerWhatTheTestSet) {
    FakeClock clock({.year = 2024, .month = 5, .day = 1, .hour = 9, .minute = 30});
    EXPECT_EQ(format_local(clock.now_local(), "%Y%m%d-%H%M"), "20240501-0930");
    clock.set({.year = 2025});
    EXPECT_EQ(clock.now_local().year, 2025);

    FakeOpener opener;
    ASSERT_TRUE(opener.open_link("https://example.com").has_value());
    ASSERT_TRUE(opener.reveal("/lib/a").has_value());
    opener.fail_next(AppError::io("no"));
    EXPECT_FALSE(opener.open_path("/lib").has_value());
    EXPECT_EQ(opener.calls().links, std::vector<std::string>{"https://example.com"});
    EXPECT_EQ(opener.calls().reveals, std::vector<fs::path>{"/lib/a"});
    // The refused open_path() leaves no trace, so the record shows only calls that succeeded.
    EXPECT_TRUE(opener.calls().paths.empty());
}

}  // namespace
}  // namespace tolvarin::test
