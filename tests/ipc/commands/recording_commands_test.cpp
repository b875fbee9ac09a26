/*
 * Checks the commands that drive a recording, from the quick popup and pill to screenshots and
 * rewriting. The first test wires a dispatcher to a controller over fakes; the later ones share a
 * fixture whose dispatcher talks to the core and a recording shell. A test sends JSON arguments
 * through call(), then compares the answer with what the fakes logged. make() comes before
 * start(), and start() before the commands that need a running recording. Table rows share state,
 * so their order can matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core_fixture.h"
#include "fakes/fake_quick_core.h"
#include "ipc/commands/command_test_support.h"
#include "recording/quick/fsm_event.h"
#include "recording/quick/quick_controller.h"
#include "recording/quick/recording_shell.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotRecording = R"({"code":"not_recording","message":"No recording is in progress"})";

TEST(QuickCommands, PopupAndPillDriveTheController) {
    auto core = std::make_shared<FakeQuickCore>();
    auto shell = std::make_shared<RecordingShell>();
    auto ctl = quick::QuickController::create(core, shell);
    ipc::CommandDispatcher d(ipc::CommandServices{.ctl = ctl});

    struct Step {
        const char* name;
        bool open_popup;  // the shortcut opens the popup before the call
        const char* command;
        const char* args;
        std::string answer;
        quick::FsmState after;
    };
    // The rows share one controller, so each begins in the state the row above left. The bad
    // project name is tried with open_popup false because the popup is still open from the refused
    // stop; the good start then takes the controller from Popup to Recording.
    const Step steps[] = {
        {"stop with nothing recording and no popup", false, "quick_stop", "{}", kNotRecording, quick::FsmState::Idle},
        {"cancel while idle", false, "quick_cancel", "{}", "null", quick::FsmState::Idle},
        {"cancel dismisses the popup", true, "quick_cancel", "{}", "null", quick::FsmState::Idle},
        {"stop with only the popup open", true, "quick_stop", "{}", kNotRecording, quick::FsmState::Popup},
        {"start with a bad project name", false, "quick_start", R"({"project":"a/b","kind":"brainstorm"})",
         R"({"code":"invalid_project_name")", quick::FsmState::Popup},
        {"start from the popup", false, "quick_start", R"({"project":"Acme","kind":"brainstorm"})", "null",
         quick::FsmState::Recording},
        {"a second start", false, "quick_start", R"({"project":"Acme","kind":"brainstorm"})",
         R"({"code":"already_recording")", quick::FsmState::Recording},
        {"cancel while recording changes nothing", false, "quick_cancel", "{}", "null", quick::FsmState::Recording},
        {"stop from the pill", false, "quick_stop", "{}", "null", quick::FsmState::Idle},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.open_popup) ctl->dispatch_inner(quick::FsmEvent::Toggle{});
        const Called r = call(d, s.command, s.args);
        ASSERT_TRUE(r.handled);
        EXPECT_TRUE(r.answer.json.starts_with(s.answer)) << r.answer.json;
        EXPECT_EQ(ctl->state(), s.after);
    }
    // Of the three quick_start rows just one reaches the core: the bad name and the second start
    // are turned away before it.
    EXPECT_EQ(core->starts(),
              (std::vector<FakeQuickCore::StartCall>{{.project = "Acme", .kind = RecordingType::Brainstorm}}));
    EXPECT_EQ(core->stops(), 1);
    // Read in pairs: the dismissed popup gives a show and a hide, the second popup is shown and
    // then hidden by the start, and the pill goes up with the start and down with the stop.
    // Refused rows add nothing.
    EXPECT_EQ(shell->calls(), (std::vector<std::string>{"show_popup", "hide_popup", "show_popup", "hide_popup",
                                                         "show_pill", "hide_pill"}));
}

// A core that records into Inbox, with the shell and capture the commands see.
struct RecordingFixture : ::testing::Test, CoreFixture {
    std::shared_ptr<RecordingShellPorts> app = std::make_shared<RecordingShellPorts>();
    // Read by the capture callback at each call, so a test can change it after the dispatcher is
    // built. False stands for a capture that ended without a file.
    bool capture_writes = true;
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    // Builds the dispatcher on first use and hands back the same one afterwards. The services take
    // core as it is at that moment, so make() has to run before the first d().
    ipc::CommandDispatcher& d() {
        if (!dispatcher) {
            dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
                .core = core,
                .app = app,
                .snipper = nullptr,
                .ctl = nullptr,
                .opener = nullptr,
                .trash = nullptr,
                .capture = [this](const fs::path& to) -> Result<bool> {
                    if (!capture_writes) return false;
                    write_file(to, "png");
                    return true;
                },
            });
        }
        return *dispatcher;
    }
    // The folder of the recording that runs.
    fs::path start() {
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which doesn't compile in
        // a function that returns a path.
        EXPECT_TRUE(core->start().has_value());
        std::vector<std::string> folders;
        for (const auto& name : entries(root() / "Inbox")) {
            if (!name.starts_with(".")) folders.push_back(name);  // the templates live beside it
        }
        EXPECT_EQ(folders.size(), 1u);
        // front() on an empty vector is undefined, so a missing folder yields the Inbox path
        // itself and the failed count above reports the cause.
        return root() / "Inbox" / (folders.empty() ? "" : folders.front());
    }
};

TEST_F(RecordingFixture, TakeScreenshotMovesThePillAsideOnlyWhenItShows) {
    struct Case {
        const char* name;
        std::optional<bool> pill;
        bool capture_writes;
        std::vector<std::string> calls;  // before the event, if one is sent
        bool taken;
    };
    // A cancelled capture still has to put the pill back, so its row expects the same hide and
    // show as a successful one. With the pill hidden or absent neither call is made, and a taken
    // shot leaves the event as the sole entry.
    const Case cases[] = {
        {"visible pill", true, true, {"hide_pill", "show_pill"}, true},
        {"hidden pill", false, true, {}, true},
        {"no pill", std::nullopt, true, {}, true},
        {"cancelled with the pill visible", true, false, {"hide_pill", "show_pill"}, false},
    };
    make();
    const fs::path folder = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->calls.clear();
        app->allowed.clear();
        app->pill = c.pill;
        capture_writes = c.capture_writes;
        const Called r = call(d(), "take_screenshot");
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        std::vector<std::string> calls = c.calls;
        if (!c.taken) {
            EXPECT_EQ(r.answer.json, "null");
            EXPECT_TRUE(app->allowed.empty());
        } else {
            const json::Json shot = r.body();
            const std::string file = shot["file"].get<std::string>();
            EXPECT_EQ(shot["project"], "Inbox");
            EXPECT_EQ(fs::path(shot["path"].get<std::string>()), folder / file);
            EXPECT_EQ(app->allowed, std::vector<fs::path>{folder / file});
            calls.push_back("screenshot-taken " + file);
        }
        EXPECT_EQ(app->calls, calls);
    }
}

// A second press of the screenshot shortcut while the first request is
// still taking the pill away: the second is ignored and leaves the pill to
// the first, which takes the one screenshot.
TEST_F(RecordingFixture, ASecondScreenshotWhileThePillGoesIsIgnored) {
    make();
    (void)start();
    std::optional<Called> second;
    bool pressed_again = false;
    app->on_hide = [&] {
        // The flag is set before the nested call, so if that call did hide the pill the hook would
        // return here instead of recursing without end.
        if (std::exchange(pressed_again, true)) return;
        second = call(d(), "take_screenshot");
    };
    const Called first = call(d(), "take_screenshot");
    ASSERT_TRUE(first.answer.ok) << first.answer.json;
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->answer.ok) << second->answer.json;
    EXPECT_EQ(second->answer.json, "null");
    const std::string file = first.body()["file"].get<std::string>();
    EXPECT_EQ(app->calls, (std::vector<std::string>{"hide_pill", "show_pill", "screenshot-taken " + file}));
    EXPECT_EQ(app->pill, std::optional<bool>(true));
}

TEST_F(RecordingFixture, ListScreenshotsLeavesOutADeletedShot) {
    make();
    const fs::path folder = start();
    app->pill = std::nullopt;
    const std::string first = call(d(), "take_screenshot").body()["file"].get<std::string>();
    const std::string second = call(d(), "take_screenshot").body()["file"].get<std::string>();
    ASSERT_NE(first, second);
    fs::remove(folder / first);
    // Taking the shots already allowed both paths; emptying the log leaves what list_screenshots
    // allows by itself.
    app->allowed.clear();

    const Called r = call(d(), "list_screenshots",
                          R"({"project":"Inbox","folder":")" + folder.filename().string() + R"("})");
    ASSERT_TRUE(r.answer.ok) << r.answer.json;
    const json::Json list = r.body();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["file"], second);
    EXPECT_EQ(app->allowed, std::vector<fs::path>{folder / second});
}

TEST_F(RecordingFixture, RewriteIsRefusedWhileTheFolderIsRecordedOrProcessed) {
    make();
    const fs::path folder = start();
    // A transcript makes the folder a candidate; the recording still owns it.
    write_file(folder / "transcript.md", "# Notes\n");
    const std::string args =
        R"({"project":"Inbox","folder":")" + folder.filename().string() + R"(","kind":"brainstorm"})";
    struct Case {
        const char* name;
        bool stop_first;
        const char* answer;
    };
    // The second row stops the recording the first row needs, so the order is fixed. Both answers
    // are compared whole: the same request gets already_recording before the stop and
    // pipeline_busy after it.
    const Case cases[] = {
        {"being recorded", false, R"({"code":"already_recording","message":"A recording is already in progress"})"},
        {"queued for processing", true,
         R"({"code":"pipeline_busy","message":"This recording is already being processed"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stop_first) ASSERT_TRUE(core->stop().has_value());
        // Counted after the stop, so a job the stop itself queued isn't blamed on the rewrite.
        const std::size_t jobs = fake.spawner.accepted();
        const Called r = call(d(), "rewrite_recording", args);
        EXPECT_FALSE(r.answer.ok);
        EXPECT_EQ(r.answer.json, c.answer);
        EXPECT_EQ(fake.spawner.accepted(), jobs);  // nothing queued
    }
}

}  // namespace
}  // namespace tolvarin::test
