#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/thread_spawner.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core_fixture.h"
#include "fakes/app_core_access.h"
#include "recording/m4a_test_support.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AppError::Kind;
using test::AppCoreAccess;
using test::CoreFixture;

PipelineState state_at(PipelineStage stage, RecordingType kind = RecordingType::Meeting) {
    PipelineState state;
    state.kind = kind;
    state.stage = stage;
    state.updated_at = "2024-01-02T03:04:05";
    return state;
}

// root/project/folder with a second of real audio and a pipeline.json.
fs::path make_recording(const fs::path& root, const std::string& project, const std::string& folder,
                        std::optional<PipelineState> state = state_at(PipelineStage::Done)) {
    const fs::path dir = root / project / folder;
    fs::create_directories(dir);
    test::m4a::encode_file(dir / "audio.m4a", 48000, test::m4a::sine(48000, 1.0, 440.0, 0.3f));
    if (state) {
        EXPECT_TRUE(pipeline_state::write_state(dir, *state).has_value());
    }
    return dir;
}

pipeline::PipelineJob job_of(const fs::path& root, const std::string& project, const std::string& folder,
                             RecordingType kind = RecordingType::Meeting) {
    return pipeline::PipelineJob{.root = root, .project = project, .folder = folder, .language = std::nullopt, .kind = kind};
}

TEST(JobQueue, QueuingWritesAFreshStateKeepingOnlyTheLanguage) {
    CoreFixture f;
    f.make();
    PipelineState old = state_at(PipelineStage::Failed, RecordingType::Meeting);
    old.error_code = "network";
    old.error_message = "down";
    old.output = "summary.md";
    old.language = "fr";
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304", old);

    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304", RecordingType::Prompt), false).has_value());

    const auto state = pipeline_state::read_state(dir);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->kind, RecordingType::Prompt);
    EXPECT_EQ(state->stage, PipelineStage::Transcribing);
    EXPECT_EQ(state->error_code, std::nullopt);
    EXPECT_EQ(state->error_message, std::nullopt);
    EXPECT_EQ(state->output, std::nullopt);
    EXPECT_EQ(state->language, "fr");
    EXPECT_EQ(state->updated_at, "2025-03-14T09:30:00");
    EXPECT_EQ(f.fake.spawner.pending(), 1u);
    EXPECT_TRUE(f.core->in_flight(dir));
}

TEST(JobQueue, SecondJobOfAFolderIsRefusedAndLeavesPipelineJsonAlone) {
    CoreFixture f;
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    // The running job has moved on since.
    ASSERT_TRUE(pipeline_state::write_state(dir, state_at(PipelineStage::Transforming)).has_value());
    const std::string before = test::read_file(dir / "pipeline.json");

    const auto again = f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304", RecordingType::Prompt), false);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), Kind::PipelineBusy);
    const auto retry = f.core->rerun_job("Inbox", "20240102-0304", false);
    ASSERT_FALSE(retry.has_value());
    EXPECT_EQ(retry.error().kind(), Kind::PipelineBusy);
    EXPECT_EQ(test::read_file(dir / "pipeline.json"), before);
    EXPECT_EQ(f.fake.spawner.pending(), 1u);

    // Once the job is gone the folder can be queued again.
    f.fake.spawner.drop_all();
    EXPECT_FALSE(f.core->in_flight(dir));
    EXPECT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
}

TEST(JobQueue, TheRootInAnotherFormNamesTheSameFolder) {
    CoreFixture f;
    // The settings keep the root through a link; jobs and checks may use
    // either form.
    const fs::path link = f.dir / "LibraryLink";
    fs::create_directories(f.root());
    fs::create_directory_symlink(f.root(), link);
    f.make(link);
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");

    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    EXPECT_TRUE(f.core->in_flight(link / "Inbox" / "20240102-0304"));
    const auto retry = f.core->rerun_job("Inbox", "20240102-0304", false);
    ASSERT_FALSE(retry.has_value());
    EXPECT_EQ(retry.error().kind(), Kind::PipelineBusy);
    const auto other_form = f.core->enqueue(job_of(link, "Inbox", "20240102-0304"), false);
    ASSERT_FALSE(other_form.has_value());
    EXPECT_EQ(other_form.error().kind(), Kind::PipelineBusy);
}

TEST(JobQueue, RerunJobReportsTheFirstFailingTest) {
    struct Case {
        const char* name;
        const char* project;
        const char* folder;
        bool audio_required;
        // Arranges the library (root given); may also use the core.
        std::function<void(CoreFixture&)> arrange;
        std::optional<Kind> expected;  // nothing: a job
    };
    const auto recording = [](CoreFixture& f) { make_recording(f.root(), "Inbox", "20240102-0304"); };
    const auto transcript_only = [](CoreFixture& f) {
        const fs::path dir = f.root() / "Inbox" / "20240102-0304";
        fs::create_directories(dir);
        test::write_file(dir / "transcript.md", "# Transcript\n\nhello\n");
        ASSERT_TRUE(pipeline_state::write_state(dir, state_at(PipelineStage::Done, RecordingType::Prompt)).has_value());
    };
    const std::vector<Case> cases = {
        {"bad project name beats bad folder name", "a/b", "notes", false, recording, Kind::InvalidProjectName},
        {"folder name not a recording", "Inbox", "notes", false, recording, Kind::RecordingNotFound},
        {"project missing", "Other", "20240102-0304", false, recording, Kind::RecordingNotFound},
        {"folder missing", "Inbox", "20240102-0305", false, recording, Kind::RecordingNotFound},
        {"folder is a link", "Inbox", "20240102-0305", false,
         [](CoreFixture& f) {
             make_recording(f.root(), "Inbox", "20240102-0304");
             fs::create_directory_symlink(f.root() / "Inbox" / "20240102-0304", f.root() / "Inbox" / "20240102-0305");
         },
         Kind::RecordingNotFound},
        {"neither audio nor transcript", "Inbox", "20240102-0304", false,
         [](CoreFixture& f) { fs::create_directories(f.root() / "Inbox" / "20240102-0304"); }, Kind::RecordingNotFound},
        {"audio required but only a transcript", "Inbox", "20240102-0304", true, transcript_only, Kind::AudioInvalid},
        {"transcript enough without audio", "Inbox", "20240102-0304", false, transcript_only, std::nullopt},
        {"recording into the folder beats busy and missing state", "Inbox", "20250314-0930", false,
         [](CoreFixture& f) {
             ASSERT_TRUE(f.core->start().has_value());
             test::write_file(f.root() / "Inbox" / "20250314-0930" / "transcript.md", "x");
         },
         Kind::AlreadyRecording},
        {"busy beats missing state", "Inbox", "20240102-0304", false,
         [&](CoreFixture& f) {
             recording(f);
             ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
             fs::remove(f.root() / "Inbox" / "20240102-0304" / "pipeline.json");
         },
         Kind::PipelineBusy},
        {"state missing", "Inbox", "20240102-0304", false,
         [](CoreFixture& f) { make_recording(f.root(), "Inbox", "20240102-0304", std::nullopt); },
         Kind::PipelineStateMissing},
        {"state unreadable", "Inbox", "20240102-0304", false,
         [](CoreFixture& f) {
             make_recording(f.root(), "Inbox", "20240102-0304", std::nullopt);
             test::write_file(f.root() / "Inbox" / "20240102-0304" / "pipeline.json", "{not json");
         },
         Kind::PipelineStateMissing},
        {"project name in another letter case", "inbox", "20240102-0304", true, recording, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        c.arrange(f);
        const auto job = f.core->rerun_job(c.project, c.folder, c.audio_required);
        if (c.expected) {
            ASSERT_FALSE(job.has_value());
            EXPECT_EQ(job.error().kind(), *c.expected) << job.error().display();
        } else {
            ASSERT_TRUE(job.has_value()) << job.error().display();
            EXPECT_EQ(job->root, f.root());
            EXPECT_EQ(job->project, "Inbox");
            EXPECT_EQ(job->folder, c.folder);
            EXPECT_EQ(job->language, std::nullopt);
        }
        if (f.core->status().recording) (void)f.core->discard();
    }
}

TEST(JobQueue, AudioMissingTextIsCarried) {
    CoreFixture f;
    f.make();
    const fs::path dir = f.root() / "Inbox" / "20240102-0304";
    fs::create_directories(dir);
    test::write_file(dir / "transcript.md", "x");
    const auto result = f.core->retranscribe("Inbox", "20240102-0304", "en");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::AudioInvalid);
    EXPECT_EQ(result.error().message(), "The recording could not be read: audio.m4a is missing");
}

TEST(JobQueue, RetranscribeChecksTheLanguageAndQueuesTheOverride) {
    struct Case {
        const char* name;
        const char* language;
        bool queued;
    };
    const Case cases[] = {
        {"auto", "auto", true}, {"a code", "de", true}, {"upper case", "EN", false},
        {"region", "en-US", false}, {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
        test::write_file(dir / "transcript.md", "# Transcript\n\nold words\n");
        const auto result = f.core->retranscribe("Inbox", "20240102-0304", c.language);
        EXPECT_EQ(result.has_value(), c.queued);
        if (!c.queued) {
            EXPECT_EQ(result.error().kind(), Kind::InvalidLanguage);
            EXPECT_EQ(f.fake.spawner.accepted(), 0u);
            continue;
        }
        // The run transcribes again instead of reusing transcript.md.
        f.fake.providers->set_chunk_text([](const auto&) { return std::string("new words"); });
        ASSERT_EQ(f.fake.spawner.run_all(), 1u);
        EXPECT_NE(test::read_file(dir / "transcript.md").find("new words"), std::string::npos);
    }
}

TEST(JobQueue, RefusedThreadLeavesTheFolderFree) {
    CoreFixture f;
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    f.fake.spawner.fail_spawns(true);
    const auto queued = f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false);
    ASSERT_FALSE(queued.has_value());
    EXPECT_EQ(queued.error().text(), "failed to spawn thread");
    EXPECT_FALSE(f.core->in_flight(dir));
    EXPECT_FALSE(f.core->is_busy());
}

TEST(JobQueue, AJobOfACoreThatIsGoneDoesNothing) {
    CoreFixture f;
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    f.core.reset();
    EXPECT_EQ(f.fake.spawner.run_all(), 1u);
    EXPECT_TRUE(f.fake.sink->pipelines().empty());
}

TEST(JobQueue, ThreadSpawnerRunsTheJobAndFreesTheFolder) {
    CoreFixture f;
    f.fake.spawn = thread_spawner();
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    ASSERT_TRUE(f.fake.sink->wait_for(
        [&] {
            const auto p = f.fake.sink->pipelines();
            return !p.empty() && p.back().stage == PipelineStage::Done;
        },
        30s));
    // The guard goes just after the run's last report.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.core->in_flight(dir) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(f.core->is_busy());
    EXPECT_TRUE(fs::is_regular_file(dir / "summary.md"));
}

// The proxy password and a key the job does not use were stored before the
// core was made; neither was fetched by the run, yet neither may reach
// pipeline.json, the status event or the log. The password is short, so it
// must not eat ordinary letters either.
TEST(JobQueue, FailedJobHidesEverySecretTheProcessKnows) {
    CoreFixture f;
    ASSERT_TRUE(f.fake.secrets->set_proxy_password("a1").has_value());
    ASSERT_TRUE(f.fake.secrets->set(Provider::OpenAiWriting, "unused-writing-key-42").has_value());
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    f.fake.providers->fail_transcribe_with(
        AppError::transcription("via http://me:a1@proxy, a1b stays, sent unused-writing-key-42"));
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    ASSERT_EQ(f.fake.spawner.run_all(), 1u);

    const std::string shown = "via http://me:[redacted]@proxy, a1b stays, sent [redacted]";
    const auto reports = f.fake.sink->pipelines();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().stage, PipelineStage::Failed);
    EXPECT_EQ(reports.back().error_message, shown);
    EXPECT_EQ(pipeline_state::read_state(dir)->error_message, shown);
    ASSERT_EQ(f.fake.logger->lines().size(), 1u);
    EXPECT_TRUE(f.fake.logger->lines()[0].ends_with(shown)) << f.fake.logger->lines()[0];
}

// An engine that throws ends its own job as failed; the process, the core
// and the other jobs go on.
TEST(JobQueue, ThrowingEngineFailsOnlyItsJob) {
    CoreFixture f;
    f.fake.spawn = thread_spawner();
    f.make();
    const fs::path dir = make_recording(f.root(), "Inbox", "20240102-0304");
    f.fake.providers->set_chunk_text([](const auto&) -> std::string { throw std::runtime_error("engine broke"); });
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    const auto ended = [&] {
        const auto p = f.fake.sink->pipelines();
        return !p.empty() && (p.back().stage == PipelineStage::Failed || p.back().stage == PipelineStage::Done);
    };
    ASSERT_TRUE(f.fake.sink->wait_for(ended, 30s));

    const auto last = f.fake.sink->pipelines().back();
    EXPECT_EQ(last.stage, PipelineStage::Failed);
    EXPECT_EQ(last.error_code, "io_error");
    EXPECT_EQ(last.error_message, "background task failed");
    const std::optional<PipelineState> state = pipeline_state::read_state(dir);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->stage, PipelineStage::Failed);
    EXPECT_EQ(state->error_message, "background task failed");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.core->in_flight(dir) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(f.core->in_flight(dir));

    // The same folder can be queued again and now runs to the end.
    f.fake.providers->set_chunk_text([](const auto&) { return std::string("words"); });
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0304"), false).has_value());
    ASSERT_TRUE(f.fake.sink->wait_for(
        [&] { return f.fake.sink->pipelines().back().stage == PipelineStage::Done; }, 30s));
}

TEST(ThreadSpawner, AJobThatThrowsEndsOnlyItsThread) {
    auto later_ran = std::make_shared<std::atomic<bool>>(false);
    auto guard_gone = std::make_shared<std::atomic<bool>>(false);
    struct SetOnDestroy {
        std::shared_ptr<std::atomic<bool>> flag;
        ~SetOnDestroy() { flag->store(true); }
    };
    ASSERT_TRUE(spawn_detached([mark = std::make_shared<SetOnDestroy>(guard_gone)] {
                    throw std::logic_error("escaped");
                }).has_value());
    ASSERT_TRUE(spawn_detached([later_ran] { *later_ran = true; }).has_value());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(*later_ran && *guard_gone) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(*later_ran);
    // What the job captured is destroyed although it threw.
    EXPECT_TRUE(*guard_gone);
}

TEST(JobQueue, ImportJobsRunOneAtATimeAndOtherJobsBesideThem) {
    CoreFixture f;
    test::ThreadSpawner threads;
    f.fake.spawn = threads.spawn();
    f.make();
    // Slow transcription, so that two imports running together would
    // interleave their reports.
    f.fake.providers->set_chunk_text([](const auto&) {
        std::this_thread::sleep_for(100ms);
        return std::string("words");
    });

    for (const char* name : {"20240102-0301", "20240102-0302", "20240102-0303"}) {
        make_recording(f.root(), "Inbox", name);
    }
    // Holding the import lock as a running import would.
    std::unique_lock hold(AppCoreAccess::import_lock(*f.core));
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0301"), true).has_value());
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0302"), true).has_value());
    ASSERT_TRUE(f.core->enqueue(job_of(f.root(), "Inbox", "20240102-0303"), false).has_value());
    const auto done = [&](const std::string& folder) {
        for (const auto& p : f.fake.sink->pipelines()) {
            if (p.folder == folder && p.stage == PipelineStage::Done) return true;
        }
        return false;
    };
    // The plain job runs although the imports wait.
    ASSERT_TRUE(f.fake.sink->wait_for([&] { return done("20240102-0303"); }, 30s));
    EXPECT_FALSE(done("20240102-0301"));
    EXPECT_FALSE(done("20240102-0302"));
    hold.unlock();
    threads.join_all();
    EXPECT_TRUE(done("20240102-0301"));
    EXPECT_TRUE(done("20240102-0302"));

    // The two imports never transcribed at the same time: each one's
    // reports form one unbroken run.
    std::vector<std::string> order;
    for (const auto& p : f.fake.sink->pipelines()) {
        if (p.folder == "20240102-0303") continue;
        if (order.empty() || order.back() != p.folder) order.push_back(p.folder);
    }
    EXPECT_EQ(order.size(), 2u);
    EXPECT_FALSE(f.core->is_busy());
}

}  // namespace
}  // namespace tolvarin
