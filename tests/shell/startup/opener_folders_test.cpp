#include "shell/startup/opener_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/xdg_opener.h"
#include "support/stand_in_xdg_open.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

namespace fs = std::filesystem;
using Starts = std::vector<std::vector<std::string>>;

// The desktop's opener as the program builds it, over a home of the test's
// own and an xdg-open that only records what it was asked.
struct OpenerFolders : ::testing::Test {
    // Declared first because the members below derive their paths from it while they are
    // initialised.
    test::TempDir dir;
    test::StandInXdgOpen xdg_open{dir / "tools"};
    OpenerPlaces places{
        .app = {dir / "config", dir / "data", dir / "Documents"},
        .cache = dir / "cache",
        .downloads = dir / "Downloads",
        .home = dir / "home",
    };
    Settings settings = settings::default_settings(dir / "Documents");
    // Captures the fixture itself, not copies, so a later change to settings or places reaches the
    // next call.
    XdgOpener opener{[this] { return opener_folders(settings, places); }};

    // Must stay below settings, whose root it reads during initialisation.
    fs::path recording = settings.root / "Team" / "20261105-1951";

    // The folders exist from the start, including the one expected to be refused, so a refusal
    // there is about the place and not about a missing folder.
    OpenerFolders() {
        for (const fs::path& folder : {recording, *places.downloads, places.cache / "share", *places.home,
                                       dir / "Import", dir / "Exports", dir / "elsewhere"})
            fs::create_directories(folder);
    }
};

TEST_F(OpenerFolders, TheRealOpenerReachesEveryPlaceTheCommandsWriteAndNothingElse) {
    // Without this the row for the watched folder would be refused, as Import lies outside the
    // library.
    settings.watch_dir = dir / "Import";
    // Both wrappers share one signature so that a row can pick its call. Revealing a file starts
    // xdg-open with the folder that holds it; opening passes the item itself.
    const auto reveal = [](Opener& o, const fs::path& p) { return o.reveal(p); };
    const auto open = [](Opener& o, const fs::path& p) { return o.open_path(p); };
    struct Case {
        const char* name;
        std::function<Result<void>(Opener&, const fs::path&)> call;
        fs::path item;
        // What xdg-open was started with; empty for a refusal.
        fs::path started;
    };
    // The last row shows that access does not spread upwards: cache/share is allowed, cache itself
    // is not.
    const Case cases[] = {
        {"a mail draft's package in the default export folder", reveal, *places.downloads / "Plan.zip",
         *places.downloads},
        {"a package staged for the share sheet", reveal, places.cache / "share" / "Plan.zip", places.cache / "share"},
        {"the watched folder outside the library", open, dir / "Import", dir / "Import"},
        {"a recording folder", open, recording, recording},
        {"a file outside all of them", open, dir / "elsewhere" / "notes.txt", {}},
        {"the cache beside the staging folder", open, places.cache, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates the files the rows name and leaves the existing folders alone.
        if (!fs::exists(c.item)) test::write_file(c.item, "x");
        // Earlier rows have left their starts in the record, so each row counts from here.
        const std::size_t before = xdg_open.starts().size();
        auto result = c.call(opener, c.item);
        if (c.started.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), "That location is outside the library");
            // A refusal must come before anything is started, so the count stays where it was.
            EXPECT_EQ(xdg_open.starts().size(), before);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        const Starts starts = xdg_open.wait_starts(before + 1);
        EXPECT_NE(std::ranges::find(starts, std::vector<std::string>{c.started.string()}), starts.end());
    }
}

TEST_F(OpenerFolders, FollowTheSettingsAtTheTimeOfEachCall) {
    // Neither folder is the opener's until the settings name it.
    test::write_file(dir / "Exports" / "Plan.zip", "x");
    // The folder and the file both exist, so what is missing is their mention in the settings.
    EXPECT_FALSE(opener.open_path(dir / "Import").has_value());
    EXPECT_FALSE(opener.reveal(dir / "Exports" / "Plan.zip").has_value());

    settings.watch_dir = dir / "Import";
    settings.export_dir = dir / "Exports";
    ASSERT_TRUE(opener.open_path(dir / "Import").has_value());
    ASSERT_TRUE(opener.reveal(dir / "Exports" / "Plan.zip").has_value());
    // Exports stands first although Import was opened first: the list is not in the order of the
    // calls.
    EXPECT_EQ(xdg_open.wait_starts(2),
              (Starts{{(dir / "Exports").string()}, {(dir / "Import").string()}}));

    // A watched folder that is forgotten is no longer reachable.
    settings.watch_dir.reset();
    EXPECT_FALSE(opener.open_path(dir / "Import").has_value());
}

TEST_F(OpenerFolders, WithoutDownloadsTheHomeFolderTakesThePackages) {
    // The constructor has already used the downloads path, so it can be dropped here. The opener
    // sees the change on its next call.
    places.downloads.reset();
    test::write_file(*places.home / "Plan.zip", "x");
    // The home folder is accepted here in place of the missing downloads folder, and revealing the
    // package starts xdg-open with that folder.
    ASSERT_TRUE(opener.reveal(*places.home / "Plan.zip").has_value());
    EXPECT_EQ(xdg_open.wait_starts(1), (Starts{{places.home->string()}}));
}

}  // namespace
}  // namespace tolvarin::shell
