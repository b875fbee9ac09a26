/*
 * Checks the tray at two levels: handle() called straight on a controller over a fake core, and a
 * whole Tray over a fake host. In the second, a menu choice becomes a spawned task that reaches
 * the controller and then show_main or exit, while a refresh becomes a posted job that changes the
 * host's menu and tooltip. Both wait in queues, so a test acts, looks at what has not happened
 * yet, runs the matching queue and looks again. The slow-start test uses real threads instead,
 * with a gate that holds the start back.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/joined_spawner.h"
#include "fakes/fake_quick_core.h"
#include "fakes/fake_spawners.h"
#include "fakes/fake_tray_host.h"
#include "recording/quick/recording_shell.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_actions.h"
#include "support/temp_dir.h"

namespace tolvarin::shell::tray {
namespace {

using test::FakeQuickCore;
using StartCall = FakeQuickCore::StartCall;
using ErrorKind = AppError::Kind;

// A real controller over a fake core that begins recording or idle. The core is kept beside it so
// that a test can read which starts, stops and errors got through.
struct Controlled {
    std::shared_ptr<FakeQuickCore> core;
    std::shared_ptr<quick::QuickController> controller;

    // The controller is built from `core`, so `core` has to stay declared first: members are
    // initialised in the order of declaration, not of this list.
    explicit Controlled(bool recording)
        : core(std::make_shared<FakeQuickCore>(recording)),
          controller(quick::QuickController::create(core, std::make_shared<test::RecordingShell>())) {}
};

// The return value tells the caller what is left to do: nothing after a start or stop, showing the
// window after Open.
TEST(TrayHandle, StartsAndStopsGoThroughTheController) {
    Controlled idle(false);
    EXPECT_EQ(handle(*idle.controller, *idle.core, TrayItem::Start{}), TrayOutcome::Nothing);
    // A plain Start reaches the core as a default StartCall: the menu adds no project or type of
    // its own.
    EXPECT_EQ(idle.core->starts(), (std::vector<StartCall>{StartCall{}}));
    EXPECT_EQ(handle(*idle.controller, *idle.core, TrayItem::Stop{}), TrayOutcome::Nothing);
    EXPECT_EQ(idle.core->stops(), 1);

    // A second pair, so that its list of starts holds just the one made below.
    Controlled other(false);
    // The Last entry starts like the kind entries: `last` only names it.
    EXPECT_EQ(handle(*other.controller, *other.core, TrayItem::StartIn{true, RecordingType::Prompt, "Work"}),
              TrayOutcome::Nothing);
    EXPECT_EQ(other.core->starts(), (std::vector<StartCall>{{"Work", RecordingType::Prompt}}));

    EXPECT_EQ(handle(*other.controller, *other.core, TrayItem::Open{}), TrayOutcome::ShowMain);
}

// Whatever the stop answers, the outcome is Quit; the answer only decides whether an error is
// reported to the core.
TEST(TrayHandle, QuitStopsARunningRecordingFirstAndAlwaysQuits) {
    struct Case {
        const char* name;
        bool recording;
        Result<void> stop_answer;
        int stops;
        std::vector<std::string> errors;
    };
    // NotRecording counts as a stop that was asked (1) but reports nothing, since the recording
    // had already ended. An I/O failure is reported as io_error, and the program still quits.
    const Case cases[] = {
        {"idle", false, {}, 0, {}},
        {"recording", true, {}, 1, {}},
        {"recording ended meanwhile", true, fail(AppError(ErrorKind::NotRecording)), 1, {}},
        {"stop fails", true, fail(AppError::io("disk full")), 1, {"io_error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Controlled f(c.recording);
        // Set before handle(), which asks for the stop within the call.
        f.core->answer_stops(c.stop_answer);
        EXPECT_EQ(handle(*f.controller, *f.core, TrayItem::Quit{}), TrayOutcome::Quit);
        EXPECT_EQ(f.core->stops(), c.stops);
        std::vector<std::string> codes;
        for (const auto& e : f.core->errors()) codes.emplace_back(e.code());
        EXPECT_EQ(codes, c.errors);
    }
}

// The tray over a fake icon: posted main-loop jobs and spawned tasks wait in
// queues until the test runs them.
struct TrayFixture {
    test::TempDir dir;
    Controlled quick{false};
    std::shared_ptr<test::FakeTrayHost> host = std::make_shared<test::FakeTrayHost>();
    test::QueueSpawner main_loop;
    test::QueueSpawner pool;
    std::atomic<int> shown{0};
    std::atomic<int> exits{0};
    // Declared after the queues and counters its callbacks use, so the fixture lets go of it
    // before they are destroyed.
    std::shared_ptr<Tray> tray;
    Settings settings;

    // Without a controller the tray still gets the core; that is the case where Quit has nothing
    // to stop through.
    explicit TrayFixture(bool with_controller = true) {
        settings.root = dir / "Library";
        // The callbacks capture `this`, so a fixture must stay where it was made for as long as
        // its tray can call them.
        tray = Tray::create(host, TrayParts{
                                      .controller = with_controller ? quick.controller : nullptr,
                                      .core = quick.core,
                                      .post = main_loop.spawn(),
                                      .spawn = pool.spawn(),
                                      .show_main = [this] { ++shown; },
                                      .exit = [this] { ++exits; },
                                  });
    }
};

TEST(Tray, InstallShowsTheIdleMenuAndTheFirstLine) {
    TrayFixture f;
    ASSERT_TRUE(f.tray->install(f.settings, {}).has_value());
    // Only settings.root was set by the fixture, so the project and type named here come from
    // defaults.
    EXPECT_EQ(f.host->tooltip, "Tolvarin — next: Inbox · Meeting");
    ASSERT_EQ(f.host->menu.size(), 5u);
    EXPECT_EQ(f.host->menu[2].id, "start-in");
    EXPECT_EQ(f.host->menu[2].children.at(0).label, "Inbox");

    // A host that refuses the icon makes install() fail rather than leave a tray nobody can see.
    TrayFixture refused;
    refused.host->fail_install = true;
    EXPECT_FALSE(refused.tray->install(refused.settings, {}).has_value());
}

TEST(Tray, RefreshFromAnyThreadReplacesMenuAndTooltipOnTheMainLoop) {
    TrayFixture f;
    ASSERT_TRUE(f.tray->install(f.settings, {}).has_value());
    recording::recorder::RecordingStatus status;
    status.recording = true;
    status.project = "Work";
    TrayPipeline pipeline;
    pipeline::PipelineStatus failed;
    failed.project = "Inbox";
    failed.folder = "20250314-0930";
    failed.stage = PipelineStage::Failed;
    pipeline.apply(failed);

    // The join proves that refresh() has returned, so the zero below means that the change was
    // posted and not made on the calling thread.
    std::thread([&] { f.tray->refresh(status, f.settings, pipeline); }).join();
    EXPECT_EQ(f.host->menu_changes, 0);
    // Menu and tooltip travel in one job, so they change together.
    EXPECT_EQ(f.main_loop.run_all(), 1u);
    EXPECT_EQ(f.host->tooltip, "Tolvarin — recording Work\nFailed: open the window to retry");
    ASSERT_EQ(f.host->menu.size(), 4u);
    EXPECT_EQ(f.host->menu[1].label, "Stop recording");

    // A job that runs after the tray has gone does nothing.
    f.tray->refresh({}, f.settings, {});
    // The job is already queued when the tray goes. It still runs and is counted, but menu_changes
    // stays at the 1 from the first refresh.
    f.tray.reset();
    EXPECT_EQ(f.main_loop.run_all(), 1u);
    EXPECT_EQ(f.host->menu_changes, 1);
}

TEST(Tray, MenuItemsRunAsTasksAndForeignIdsDoNothing) {
    TrayFixture f;
    ASSERT_TRUE(f.tray->install(f.settings, {}).has_value());
    for (const char* foreign : {"quit-app", "start-in", "settings", ""}) f.host->choose(foreign);
    // Unknown ids are dropped before a task is spawned. "start-in" is among them: it is the
    // submenu's own id, and only its children carry a type and project.
    EXPECT_EQ(f.pool.accepted(), 0u);

    f.host->choose("open");
    // The id holds type and project after the prefix, here brainstorm and My_Work, and both must
    // arrive at the core unchanged.
    f.host->choose("start-in:brainstorm:My_Work");
    EXPECT_EQ(f.shown, 0);
    EXPECT_EQ(f.pool.run_all(), 2u);
    EXPECT_EQ(f.shown, 1);
    EXPECT_EQ(f.quick.core->starts(), (std::vector<StartCall>{{"My_Work", RecordingType::Brainstorm}}));

    // Quit while recording: the stop comes before the exit.
    f.host->choose("quit");
    EXPECT_EQ(f.exits, 0);
    f.pool.run_all();
    // The start chosen above left the core recording, which is why Quit has a stop to make.
    EXPECT_EQ(f.quick.core->stops(), 1);
    EXPECT_EQ(f.exits, 1);
}

// The notices the tray showed, waited for across threads; also a gate the
// test opens once.
class TrayNoticeLog {
public:
    void add(const std::string& title, const std::string& text) {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(title, text);
        // Waiters for the gate and for a notice share one condition variable, so all are woken;
        // waking just one could pick the waiter whose condition has not changed.
        changed_.notify_all();
    }
    void open_gate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_gate(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // Returns at once if the gate is already open, and false if it is still shut at the limit.
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }
    std::vector<std::pair<std::string, std::string>> wait_shown(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        (void)changed_.wait_for(lock, limit, [&] { return !shown_.empty(); });
        // A copy taken under the lock, empty if the limit passed without a notice. With a limit of
        // 0 ms this is simply a look at the log.
        return shown_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> shown_;
    bool open_ = false;
};

// A start from the menu that waits on a sound server that stopped
// answering: the pill would show only once the recording runs, so a notice
// says that the start still waits. A start that comes back in time shows
// none, and its watch ends with it rather than at its time.
TEST(Tray, AStartThatHasNotComeBackInTimeIsToldInANotice) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* id;
        bool start_hangs;
        std::chrono::milliseconds slow_start;
        std::size_t notices;
    };
    // The hanging rows use 100 ms so that the notice comes soon. The timely row uses 60 s, longer
    // than the 30 s allowed for the tasks to end below, so a watch sleeping out its time would
    // show.
    const Case cases[] = {
        {"a start that hangs", "start", true, 100ms, 1},
        {"a start in a project that hangs", "start-in:meeting:Work", true, 100ms, 1},
        {"a start in time", "start", false, 60s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Controlled quick(false);
        auto log = std::make_shared<TrayNoticeLog>();
        // Blocks the start inside the core until the gate opens, or for 60 s at most, so that a
        // failed assertion cannot hang the run.
        if (c.start_hangs) quick.core->set_start_hook([log] { (void)log->wait_gate(60s); });
        auto host = std::make_shared<test::FakeTrayHost>();
        auto tasks = std::make_shared<JoinedSpawner>("tray task");
        // Never run in this test: the notice has to arrive without the help of the main loop.
        test::QueueSpawner main_loop;
        auto tray = Tray::create(host, TrayParts{
                                           .controller = quick.controller,
                                           .core = quick.core,
                                           .post = main_loop.spawn(),
                                           .spawn = JoinedSpawner::spawner(tasks),
                                           .show_main = [] {},
                                           .exit = [] {},
                                           .notify = [log](const std::string& title,
                                                           const std::string& text) { log->add(title, text); },
                                           .slow_start = c.slow_start,
                                       });
        Settings settings;
        ASSERT_TRUE(tray->install(settings, {}).has_value());
        host->choose(c.id);
        if (c.start_hangs) {
            const auto shown = log->wait_shown(30s);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].first, kSlowStartTitle);
            EXPECT_EQ(shown[0].second, kSlowStartText);
            // Opened only after the notice has been read; until then the start must still be
            // waiting, and without it the tasks could not end in time.
            log->open_gate();
        }
        EXPECT_TRUE(tasks->close_and_wait(30s).empty());
        EXPECT_EQ(quick.core->starts().size(), 1u);
        // Read again once the tasks have ended, which also catches a second notice or a late one.
        EXPECT_EQ(log->wait_shown(0ms).size(), c.notices);
    }
}

// Quit must end the program even where no task can do the stop: exit then runs inside quit()
// itself. With both at hand, as in the last part, exit waits for the task.
TEST(Tray, QuitWithoutControllerOrThreadEndsAtOnce) {
    TrayFixture f(false);
    f.tray->quit();
    EXPECT_EQ(f.exits, 1);
    EXPECT_EQ(f.pool.accepted(), 0u);

    TrayFixture no_thread;
    no_thread.pool.fail_spawns(true);
    no_thread.tray->quit();
    EXPECT_EQ(no_thread.exits, 1);

    TrayFixture g;
    g.tray->quit();
    EXPECT_EQ(g.exits, 0);
    g.pool.run_all();
    EXPECT_EQ(g.exits, 1);
}

}  // namespace
}  // namespace tolvarin::shell::tray
