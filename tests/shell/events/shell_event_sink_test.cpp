/*
 * Feeds reports to a ShellEventSink and checks where they come out: as events to the windows, as
 * desktop notices, and as the tray's tooltip and menu. Fakes record each output, and sink.memory()
 * shows the last failure the sink remembers. The tests with a tray follow the program's order: the
 * tray is created, installed with the current settings and status, and then attached to the sink.
 * One test reports from a second thread to check where the tray is destroyed.
 */
#include "shell/events/shell_event_sink.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/core_fixture.h"
#include "fakes/fake_tray_host.h"
#include "library/import/import_info.h"
#include "app/quick_core_adapter.h"
#include "shell/gtk/main_loop.h"
#include "shell/tray/tray.h"
#include "support/signal.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

// Stands in for the windows: one emit_all is one entry in events, however many windows there would
// be. The lock is there because a report can come from a job's thread, as in the test about the
// program's end. Set active before reporting, since it is not under the lock.
class FakeSinkWindows final : public SinkWindows {
public:
    void emit_all(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), std::move(payload_json));
    }
    void show_main() override { ++shown; }
    bool main_window_active() override { return active; }

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
    int shown = 0;
    bool active = false;
};

// Keeps the notices in the order they were shown. It has no lock, so read it on the thread that
// reported.
class RecordingNotices final : public NoticeShower {
public:
    void show(std::string_view title, std::string_view body) override { shown.emplace_back(title, body); }
    std::vector<std::pair<std::string, std::string>> shown;
};

// Member order matters: the sink is built from windows and notices, which must come before it. The
// core is declared last and so is destroyed first, while the sink still exists.
struct SinkFixture {
    std::shared_ptr<FakeSinkWindows> windows = std::make_shared<FakeSinkWindows>();
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    ShellEventSink sink{windows, notices};
    test::CoreFixture core;

    // make() comes first because attach is handed core.core.
    SinkFixture() {
        core.make();
        sink.attach(core.core, {});
    }

    // The folder is fixed, so the project alone tells recordings apart: two calls with "Inbox"
    // speak of the same recording, and "Other" makes a second one. The error fields are filled in
    // only for a failure.
    pipeline::PipelineStatus status(PipelineStage stage, std::string project = "Inbox") {
        pipeline::PipelineStatus s;
        s.project = std::move(project);
        s.folder = "20260101-0900";
        s.stage = stage;
        if (stage == PipelineStage::Failed) {
            s.error_code = "transcription";
            s.error_message = "Transcription failed: boom";
        }
        return s;
    }
};

// Each error reaches the windows as an app-error event, whatever its kind; the kinds differ only
// in whether show_main is called as well.
TEST(ShellEventSink, OnlyErrorsOutsideSystemAudioBringUpTheMainWindow) {
    struct Case {
        const char* name;
        AppError error;
        int shown;
    };
    const Case cases[] = {
        {"system audio denied", AppError(AppError::Kind::SystemAudioDenied), 0},
        {"system audio unavailable", AppError(AppError::Kind::SystemAudioUnavailable, "gone"), 0},
        {"io error", AppError::io("disk full"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto windows = std::make_shared<FakeSinkWindows>();
        // There is no notice shower and no attached core here, so app_error has to manage with the
        // windows alone.
        ShellEventSink sink(windows, nullptr);
        sink.app_error(c.error);
        ASSERT_EQ(windows->events.size(), 1u);
        EXPECT_EQ(windows->events[0].first, "app-error");
        // Looks for the code anywhere in the payload, so the layout of the JSON can change without
        // breaking this test.
        EXPECT_NE(windows->events[0].second.find(std::string(c.error.code())), std::string::npos);
        EXPECT_EQ(windows->shown, c.shown);
    }
}

TEST(ShellEventSink, ReportsBeforeTheCoreIsAttachedAreSentAndRemembered) {
    auto windows = std::make_shared<FakeSinkWindows>();
    auto notices = std::make_shared<RecordingNotices>();
    ShellEventSink sink(windows, notices);
    pipeline::PipelineStatus failed;
    failed.project = "Inbox";
    failed.folder = "20260101-0900";
    failed.stage = PipelineStage::Failed;
    sink.pipeline(failed);
    EXPECT_EQ(windows->events.at(0).first, "pipeline-status");
    EXPECT_EQ(sink.memory().failed, failed);
    // The same failure with a core attached and the main window inactive does show a notice, as
    // the job-end test below checks; before attach it is sent and remembered, but not announced.
    EXPECT_TRUE(notices->shown.empty());
}

// The tray's second line follows the pipeline: a failure shows until that
// recording reports again, and a recorder report redraws the tray too.
TEST(ShellEventSink, TheTrayFollowsReportsAndForgetsAFailureWhenItsRecordingReportsAgain) {
    SinkFixture f;
    auto host = std::make_shared<test::FakeTrayHost>();
    auto tray = tray::Tray::create(host, tray::TrayParts{
                                             .controller = nullptr,
                                             .core = std::make_shared<QuickCoreAdapter>(f.core.core),
                                             .post = [](std::move_only_function<void()> job) -> Result<void> {
                                                 // Runs the posted job on the spot, so the tooltip
                                                 // and menu are up to date when the sink's call
                                                 // returns and can be checked without a main loop.
                                                 job();
                                                 return {};
                                             },
                                             .spawn = nullptr,
                                             .show_main = [] {},
                                             .exit = [] {},
                                         });
    const Settings settings = f.core.core->settings();
    ASSERT_TRUE(tray->install(settings, f.core.core->status()).has_value());
    f.sink.attach_tray(tray);
    // The tooltip before any report, to prove that the failure changes it.
    const std::string idle = host->tooltip;

    f.sink.pipeline(f.status(PipelineStage::Failed));
    EXPECT_NE(host->tooltip, idle);
    EXPECT_EQ(host->tooltip, tray::compose_tooltip(f.core.core->status(), settings, f.sink.memory()));
    const std::string with_failure = host->tooltip;

    // Another recording's progress keeps the failure on show.
    f.sink.pipeline(f.status(PipelineStage::Transcribing, "Other"));
    // The memory is matched by recording: "Other" has the same folder name but another project, so
    // its progress leaves the failure of "Inbox" alone.
    ASSERT_TRUE(f.sink.memory().failed.has_value());

    f.sink.pipeline(f.status(PipelineStage::Transcribing));
    EXPECT_FALSE(f.sink.memory().failed.has_value());
    EXPECT_EQ(host->tooltip, tray::compose_tooltip(f.core.core->status(), settings, f.sink.memory()));
    // Takes what follows the first newline of the failing tooltip, so "A\nB" gives "B", and checks
    // that this line is gone. Comparing whole tooltips would not show that, as the first line may
    // stay the same.
    EXPECT_EQ(host->tooltip.find(with_failure.substr(with_failure.find('\n') + 1)), std::string::npos);

    // A changed copy: the core itself still reports that it is not recording, so the tray can only
    // match below if it draws from the status in the report.
    auto recording = f.core.core->status();
    recording.recording = true;
    const int changes = host->menu_changes;
    f.sink.status(recording, settings);
    EXPECT_GT(host->menu_changes, changes);
    EXPECT_EQ(host->tooltip, tray::compose_tooltip(recording, settings, f.sink.memory()));
}

// A tray icon that notes the thread it ends on.
class EndNotingTrayHost final : public tray::TrayHost {
public:
    explicit EndNotingTrayHost(std::shared_ptr<std::atomic<std::thread::id>> ended_on)
        : ended_on_(std::move(ended_on)) {}
    // The id goes into a shared atomic because the test reads it after this object is gone. Until
    // then it holds the default id, which belongs to no running thread.
    ~EndNotingTrayHost() override { *ended_on_ = std::this_thread::get_id(); }
    Result<void> install(const tray::TrayMenu&, const std::string&, std::function<void(std::string_view)>) override {
        return {};
    }
    Result<void> set_menu(const tray::TrayMenu&) override { return {}; }
    Result<void> set_tooltip(const std::string&) override { return {}; }

private:
    std::shared_ptr<std::atomic<std::thread::id>> ended_on_;
};

// A job that reports while the program ends holds the tray for a moment
// (it refreshes the tray's menu), and may hold it last once the program
// has let go. The tray, whose icon lives on the session bus and which
// holds the quick-record windows, ends on the main thread all the same, or
// once the main loop has ended is left to the process's end: on the job's
// thread it ended beside the exit handlers, and crashed the program.
TEST(ShellEventSink, AJobReportingAsTheProgramEndsNeverEndsTheTrayOnItsThread) {
    struct Case {
        const char* name;
        bool loop_ended;
    };
    const Case cases[] = {{"the main loop still runs", false}, {"the main loop has ended", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkFixture f;
        MainLoop loop;
        // Starts as the default id, which here means that the tray has not ended.
        auto ended_on = std::make_shared<std::atomic<std::thread::id>>();
        std::atomic<std::thread::id> job_thread;
        test::Signal inside;
        test::Signal let_go;
        auto tray = main_thread_owned(
            loop, tray::Tray::create(std::make_shared<EndNotingTrayHost>(ended_on),
                                     tray::TrayParts{
                                         .controller = nullptr,
                                         .core = std::make_shared<QuickCoreAdapter>(f.core.core),
                                         // The job's refresh waits here, holding the tray, while the
                                         // program lets go.
                                         .post = [&, loop](std::move_only_function<void()> job) -> Result<void> {
                                             // Only the job's thread is held back; posts from the
                                             // main thread, such as any made during install, go
                                             // straight to the loop.
                                             if (std::this_thread::get_id() == job_thread.load()) {
                                                 inside.raise();
                                                 (void)let_go.wait(std::chrono::seconds(30));
                                             }
                                             // The loop is captured by value, unlike the rest, so
                                             // the tray's callback has its own MainLoop object to
                                             // post to.
                                             return loop.post(std::move(job));
                                         },
                                         .spawn = nullptr,
                                         .show_main = [] {},
                                         .exit = [] {},
                                     }));
        ASSERT_TRUE(tray->install(f.core.core->settings(), f.core.core->status()).has_value());
        f.sink.attach_tray(tray);

        std::thread job([&] {
            // Must be set before the report: post compares against it, and would otherwise not
            // recognise the job and let it run past the waiting point.
            job_thread = std::this_thread::get_id();
            f.sink.pipeline(f.status(PipelineStage::Failed));
        });
        // From here the job is inside post and in the middle of using the tray, so the reset below
        // drops the test's reference while the job still needs the object.
        ASSERT_TRUE(inside.wait(std::chrono::seconds(30)));
        tray.reset();
        // Closed after the reset and before the job goes on, so whatever the job's thread releases
        // finds the loop already ended.
        if (c.loop_ended) loop.close();
        let_go.raise();
        // Read before join, because a joined thread answers with the default id. In the case with
        // the ended loop that would equal the untouched ended_on and fail the check.
        const std::thread::id job_id = job.get_id();
        job.join();
        EXPECT_NE(ended_on->load(), job_id) << "the tray ended on the job's thread";
        // Runs what is ready on the default context, on this thread and without blocking, until
        // nothing is left. A tray handed over to the main loop is destroyed here.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // With the loop running, the tray ended on this thread; with the loop ended, the id is
        // still the default one, so the tray was never destroyed.
        EXPECT_EQ(ended_on->load(), c.loop_ended ? std::thread::id() : std::this_thread::get_id());
    }
}

// A job that fails during the recovery at start-up reports before the tray
// exists, or between its install and the sink learning of it: the tray
// shows the failure from the start all the same.
TEST(ShellEventSink, ATrayInstalledAfterAFailureShowsIt) {
    struct Case {
        const char* name;
        bool before_install;
    };
    const Case cases[] = {{"before the install", true}, {"between install and attach", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkFixture f;
        auto host = std::make_shared<test::FakeTrayHost>();
        auto tray = tray::Tray::create(host, tray::TrayParts{
                                                 .controller = nullptr,
                                                 .core = std::make_shared<QuickCoreAdapter>(f.core.core),
                                                 .post = [](std::move_only_function<void()> job) -> Result<void> {
                                                     job();
                                                     return {};
                                                 },
                                                 .spawn = nullptr,
                                                 .show_main = [] {},
                                                 .exit = [] {},
                                             });
        const Settings settings = f.core.core->settings();
        if (c.before_install) f.sink.pipeline(f.status(PipelineStage::Failed));
        // In the first case the memory passed here already holds the failure. In the second it is
        // empty, and attach_tray has to bring the tray up to date.
        ASSERT_TRUE(tray->install(settings, f.core.core->status(), f.sink.memory()).has_value());
        if (!c.before_install) f.sink.pipeline(f.status(PipelineStage::Failed));
        f.sink.attach_tray(tray);
        EXPECT_EQ(host->tooltip, tray::compose_tooltip(f.core.core->status(), settings, f.sink.memory()));
        // The comparison above would also hold if both sides left the failure out, so the word
        // itself is looked for.
        EXPECT_NE(host->tooltip.find("Failed"), std::string::npos) << host->tooltip;
    }
}

// A notice needs both a job that has ended and a main window that is not active. A project name
// that is not valid must not swallow it.
TEST(ShellEventSink, JobEndNoticesFollowWhetherTheUserLooksAtTheMainWindow) {
    struct Case {
        const char* name;
        PipelineStage stage;
        bool main_active;
        std::optional<std::string> project;  // none: an invalid project name
        bool notice;
    };
    const Case cases[] = {
        {"still transcribing", PipelineStage::Transcribing, false, "Inbox", false},
        {"failed while looking", PipelineStage::Failed, true, "Inbox", false},
        {"failed while away", PipelineStage::Failed, false, "Inbox", true},
        {"invalid project while away", PipelineStage::Failed, false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkFixture f;
        f.windows->active = c.main_active;
        // The slash makes the name unfit for a project, so the sink has to announce the failure
        // without relying on the project's folder.
        f.sink.pipeline(f.status(c.stage, c.project.value_or("bad/name")));
        EXPECT_EQ(f.notices->shown.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(f.notices->shown[0].first, "Processing failed");
        }
    }
}

// An active main window silences the failure in the test above; here the import's source, Watch,
// is what lets the notice through all the same.
TEST(ShellEventSink, AWatchedFolderImportIsAnnouncedEvenWhileLooking) {
    SinkFixture f;
    f.windows->active = true;
    // Must match the project and folder that status() fills in, as these are what the report
    // carries to lead the sink to the import's details.
    const auto folder = f.core.root() / "Inbox" / "20260101-0900";
    std::filesystem::create_directories(folder);
    import::ImportInfo info;
    info.source = import::ImportSource::Watch;
    info.original = "a.m4a";
    info.title = "Standup";
    info.recorded_at = "2026-01-01T09:00";
    info.imported_at = "2026-01-01T09:05:00";
    // Written before the report, since the notice is decided during the pipeline call.
    test::write_file(folder / import::kImportInfoFile, json::dump_pretty(import::to_json(info)));
    f.sink.pipeline(f.status(PipelineStage::Done));
    ASSERT_EQ(f.notices->shown.size(), 1u) << test::read_file(folder / "import.json");
    EXPECT_EQ(f.notices->shown[0].first, "Summary ready");
}

TEST(ShellEventSink, EveryReportBecomesOneEventToEveryWindow) {
    SinkFixture f;
    f.sink.level(audio::level::RecordingLevel{});
    f.sink.whisper_download(whisper_model::WhisperDownloadEvent{});
    f.sink.writer_download(whisper_model::WhisperDownloadEvent{});
    f.sink.status(f.core.core->status(), f.core.core->settings());
    std::vector<std::string> names;
    for (const auto& [name, payload] : f.windows->events) names.push_back(name);
    // Compares the whole list, so an extra, missing or reordered event fails. The two downloads
    // carry the same type, and only the method called sets their event names apart.
    EXPECT_EQ(names,
              (std::vector<std::string>{"recording-level", "whisper-download", "writer-download", "recording-status"}));
}

}  // namespace
}  // namespace tolvarin::shell
