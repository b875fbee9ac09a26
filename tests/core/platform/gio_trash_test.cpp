#include "core/platform/gio_trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

// The program's isolated desktop puts HOME and XDG_DATA_HOME in a temporary
// folder; items below HOME share its file system, so GIO uses the user's own
// Trash there.
fs::path home() { return std::getenv("HOME"); }
fs::path user_trash() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// An empty Trash, so that a name trashed by an earlier test (or round of
// --gtest_repeat) is not renamed and no old entry answers for a new one.
class SystemTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(user_trash(), ec);
    }
};

TEST_F(SystemTrashTest, MovesAFolderIntoTheUserTrashWithItsInfo) {
    fs::path recording = home() / "Library" / "Inbox" / "20240501-0930";
    fs::create_directories(recording);
    test::write_file(recording / "transcript.md", "hello");

    ASSERT_TRUE(SystemTrash().trash(recording).has_value());

    EXPECT_FALSE(fs::exists(fs::symlink_status(recording)));
    EXPECT_TRUE(fs::exists(home() / "Library" / "Inbox"));
    EXPECT_EQ(test::read_file(user_trash() / "files" / "20240501-0930" / "transcript.md"), "hello");
    std::string info = test::read_file(user_trash() / "info" / "20240501-0930.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + recording.string()), std::string::npos) << info;
}

TEST_F(SystemTrashTest, TrashesALinkNotWhatItPointsTo) {
    fs::path target = home() / "kept.txt";
    test::write_file(target, "kept");
    fs::path link = home() / "link-to-kept";
    fs::remove(link);
    fs::create_symlink(target, link);

    ASSERT_TRUE(SystemTrash().trash(link).has_value());

    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(test::read_file(target), "kept");
    EXPECT_TRUE(fs::is_symlink(user_trash() / "files" / "link-to-kept"));
}

TEST_F(SystemTrashTest, MissingItemFailsWithTheTrashText) {
    auto result = SystemTrash().trash(home() / "no-such-recording");

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
    const std::string prefix = "Could not move it to the Trash: ";
    EXPECT_TRUE(result.error().message().starts_with(prefix)) << result.error().message();
    EXPECT_GT(result.error().message().size(), prefix.size());
}

}  // namespace
}  // namespace tolvarin
