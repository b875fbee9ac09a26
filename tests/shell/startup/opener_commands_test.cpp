// The share and import commands over the opener the program ships: the real
// XdgOpener with the program's own folder list, and an xdg-open of the
// test's that records what it was asked to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "core/platform/xdg_opener.h"
#include "ipc/commands/command_test_support.h"
#include "shell/startup/opener_folders.h"
#include "support/stand_in_xdg_open.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

// Names the recording both on disk and in the JSON options, so the two must stay the same string.
constexpr const char* kFolder = "20261105-1951";

struct ShippedOpenerCommands : ::testing::Test, CoreFixture {
    StandInXdgOpen xdg_open{dir / "tools"};
    shell::OpenerPlaces places{
        .app = {dir / "config", dir / "data", dir / "Documents"},
        .cache = dir / "cache",
        .downloads = dir / "Downloads",
        .home = dir / "home",
    };
    std::shared_ptr<RecordingShellPorts> app = std::make_shared<RecordingShellPorts>();
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    ShippedOpenerCommands() {
        make();
        const fs::path rec = root() / "Team" / kFolder;
        fs::create_directories(rec);
        write_file(rec / "summary.md", "# Plan\n\nShip it.\n");
        write_file(rec / "transcript.md", "We talked.\n");
        // The shell ports and the opener get the same places. If they differed, a command could
        // write a package where the opener refuses to go.
        app->cache = places.cache;
        app->downloads = places.downloads;
        app->home = places.home;
        // A weak pointer keeps the opener, which the dispatcher's services hold, from extending
        // the core's life.
        std::weak_ptr<AppCore> weak = core;
        auto opener = std::make_shared<XdgOpener>([weak, places = places] {
            auto c = weak.lock();
            // The settings are read each time the opener asks for its folders, so a folder set
            // later by a command counts. Once the core is gone the list is empty.
            return c ? shell::opener_folders(c->settings(), places) : std::vector<fs::path>{};
        });
        dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
            .core = core,
            .app = app,
            .snipper = nullptr,
            .ctl = nullptr,
            .opener = opener,
            .trash = nullptr,
            .capture = nullptr,
        });
    }

    // The extra text lands after the closing brace of opts, so it has to begin with a comma and
    // becomes a sibling of opts, as the anchor does below.
    static std::string opts(const std::string& extra = "") {
        return std::string(R"({"opts":{"project":"Team","folder":")") + kFolder +
               R"(","format":"zip","output":true,"transcript":true,"audio":false})" + extra + "}";
    }
};

TEST_F(ShippedOpenerCommands, MailShareSheetAndWatchedFolderEachReachTheOpener) {
    Called mail = call(*dispatcher, "email_recording", opts());
    ASSERT_TRUE(mail.answer.ok) << mail.answer.json;
    const fs::path mailed = mail.body()["path"].get<std::string>();
    EXPECT_EQ(mailed.parent_path(), *places.downloads);
    EXPECT_TRUE(fs::is_regular_file(mailed));
    // The draft, then the folder that shows the package (no file manager
    // answers on this desktop).
    auto starts = xdg_open.wait_starts(2);
    ASSERT_EQ(starts.size(), 2u);
    // The indexes do not follow the order of asking: the folder is expected first although the
    // draft is asked for before it.
    EXPECT_EQ(starts[0], std::vector<std::string>{places.downloads->string()});
    ASSERT_EQ(starts[1].size(), 1u);
    EXPECT_TRUE(starts[1][0].starts_with("mailto:")) << starts[1][0];

    Called sheet = call(*dispatcher, "share_sheet", opts(R"(,"anchor":{"x":1,"y":2,"width":3,"height":4})"));
    ASSERT_TRUE(sheet.answer.ok) << sheet.answer.json;
    const fs::path staged = sheet.body()["path"].get<std::string>();
    EXPECT_EQ(staged.parent_path(), places.cache / "share");
    EXPECT_TRUE(fs::is_regular_file(staged));
    {
        std::lock_guard lock(app->mutex_);
        ASSERT_EQ(app->main_jobs.size(), 1u);
        // The share sheet leaves its work as a job for the main loop. No loop runs here, so the
        // test runs the job itself before it looks for the staging folder among the starts.
        app->main_jobs[0]();
    }
    starts = xdg_open.wait_starts(3);
    // Searched for instead of indexed, since a new start need not be the last in the list.
    EXPECT_NE(std::ranges::find(starts, std::vector<std::string>{(places.cache / "share").string()}), starts.end());

    const fs::path watched = dir / "Import";
    // This changes the core's settings after the opener was built. The reveal below succeeds
    // because the folder list is asked for again.
    ASSERT_TRUE(
        call(*dispatcher, "set_watch", R"({"dir":")" + watched.string() + R"(","on":true,"kind":"meeting"})").answer.ok);
    EXPECT_EQ(call(*dispatcher, "reveal_watch_folder").answer, (ipc::Answer{true, "null"}));
    starts = xdg_open.wait_starts(4);
    EXPECT_NE(std::ranges::find(starts, std::vector<std::string>{watched.string()}), starts.end());
    // Two for the mail, one for the sheet and one for the watched folder: a command that started
    // the tool once too often would show up here.
    EXPECT_EQ(starts.size(), 4u);
}

}  // namespace
}  // namespace tolvarin::test
