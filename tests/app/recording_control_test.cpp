/*
 * Runs the core's start, stop, discard and failure paths against fakes for the microphone, system
 * audio, clock, job spawner and sink, but with real folders on disk. Fakes that must fail are set
 * before make() builds the core; the test then starts a recording and ends it, or has the start
 * refused. Outcomes are read from the returned result, the folders under the root, the messages
 * the sink collected and the jobs the spawner accepted. The clock is fixed, so a recording's
 * folder name is known in advance. One table test checks the mapping from peak to level without a
 * core.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/level_meter.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "core_fixture.h"
#include "fakes/app_core_access.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AppError::Kind;
using test::CoreFixture;

// The fixed clock's minute.
constexpr const char* kFolder = "20250314-0930";

// The sign flips with each sample, so the block's peak is exactly the amplitude: 0.1 gives a peak
// of 0.1, which is -20 dBFS.
audio::Block tone_block(float amplitude) {
    audio::Block block(480);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i % 2 == 0) ? amplitude : -amplitude;
    return block;
}

// Every call of the sink checks that the core's locks are free: a sink call
// made under one of them would hang here.
void check_no_lock_held_in_sink(CoreFixture& f) {
    // The hook holds the core weakly; a strong pointer would keep the core alive for as long as
    // the sink keeps its hook.
    std::weak_ptr<AppCore> weak = f.core;
    f.fake.sink->set_hook([weak] {
        if (auto core = weak.lock()) {
            (void)core->status();
            (void)core->is_busy();
            (void)core->settings();
        }
    });
}

TEST(RecordingControl, TwoConcurrentStartsOneWinsAndTheLoserClaimsNoFolder) {
    CoreFixture f;
    f.make();
    // One round may let the two threads miss each other, so the race is run twenty times, with the
    // latch releasing both at once.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::latch go(2);
        Result<recording::recorder::RecordingStatus> first, second;
        std::thread a([&] {
            go.arrive_and_wait();
            first = f.core->start();
        });
        std::thread b([&] {
            go.arrive_and_wait();
            second = f.core->start();
        });
        a.join();
        b.join();
        ASSERT_NE(first.has_value(), second.has_value());
        // A result is true when it holds a value, so this picks the start that failed.
        const auto& loser = first ? second : first;
        EXPECT_EQ(loser.error().kind(), Kind::AlreadyRecording);
        // The listing is compared whole, so a second folder claimed by the loser under any name
        // would fail here.
        EXPECT_EQ(CoreFixture::entries(f.root() / "Inbox"), (std::vector<std::string>{".templates", kFolder}));
        // Discard removes the folder, which lets the next round expect the same name from the
        // fixed clock.
        ASSERT_TRUE(f.core->discard().has_value());
    }
}

TEST(RecordingControl, DiscardRemovesOnlyAProjectItsStartCreatedAndLeftUntouched) {
    struct Case {
        const char* name;
        bool project_exists;
        // Runs while the recording runs, on the project folder.
        std::function<void(const fs::path&)> meanwhile;
        bool project_stays;
    };
    const std::vector<Case> cases = {
        {"new project, untouched", false, [](const fs::path&) {}, false},
        {"existing project", true, [](const fs::path&) {}, true},
        {"new project, template edited",
         false,
         [](const fs::path& p) { test::write_file(p / ".templates" / "meeting.md", "# mine\n"); },
         true},
        {"new project, a file arrived",
         false,
         [](const fs::path& p) { test::write_file(p / "notes.txt", "kept"); },
         true},
        {"new project, a template added",
         false,
         [](const fs::path& p) { test::write_file(p / ".templates" / "extra.md", "kept"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        const fs::path project = f.root() / "Work";
        if (c.project_exists) fs::create_directories(project);

        ASSERT_TRUE(f.core->start_with("Work", RecordingType::Meeting).has_value());
        // A start writes the templates into a project it creates. For a project that was already
        // there, the second operand lets the check pass either way.
        EXPECT_TRUE(fs::is_regular_file(project / ".templates" / "meeting.md") || c.project_exists);
        // The change falls between start and discard, so discard has to notice what happened to
        // the project after it was created.
        c.meanwhile(project);
        ASSERT_TRUE(f.core->discard().has_value());

        EXPECT_FALSE(fs::exists(project / kFolder));
        EXPECT_EQ(fs::exists(project), c.project_stays);
        // Unlike a stop, a discard hands no job to the spawner.
        EXPECT_EQ(f.fake.spawner.accepted(), 0u);
        if (!c.project_exists && c.project_stays) {
            EXPECT_TRUE(fs::exists(project / ".templates"));
        }
    }
}

// A start whose microphone opens but cannot start takes back what it made:
// the recording folder, and the project folder only when the start made it.
// An empty project the user made stays.
TEST(RecordingControl, AFailedStartTakesBackOnlyWhatItMade) {
    for (const bool user_made : {false, true}) {
        SCOPED_TRACE(user_made ? "an empty project the user made" : "a project the start made");
        CoreFixture f;
        f.fake.mic->fail_starts_with(AppError(Kind::MicUnavailable, "no usable microphone"));
        f.make();
        if (user_made) fs::create_directories(f.root() / "Work");
        const auto started = f.core->start_with("Work", RecordingType::Meeting);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind(), Kind::MicUnavailable);
        // Both outcomes in one check: the user's folder is still there, and the folder made by the
        // start is gone.
        EXPECT_EQ(fs::is_directory(f.root() / "Work"), user_made);
        EXPECT_TRUE(CoreFixture::entries(f.root() / "Work").empty());
        EXPECT_FALSE(f.core->status().recording);
    }
}

TEST(RecordingControl, ProjectNameFindsTheFolderWhateverItsLetterCase) {
    CoreFixture f;
    f.make();
    fs::create_directories(f.root() / "Inbox");
    ASSERT_TRUE(f.core->start_with("inbox", RecordingType::Brainstorm).has_value());
    // On a file system that tells letter case apart, a second folder named "inbox" would show up
    // in this list.
    EXPECT_EQ(CoreFixture::entries(f.root()), std::vector<std::string>{"Inbox"});
    EXPECT_TRUE(fs::is_directory(f.root() / "Inbox" / kFolder));
    // The setting keeps the name as it was given, not the spelling of the folder it matched.
    EXPECT_EQ(f.core->settings().last_project, "inbox");
    EXPECT_EQ(f.core->settings().last_type, RecordingType::Brainstorm);
    ASSERT_TRUE(f.core->stop().has_value());
    EXPECT_EQ(f.fake.spawner.accepted(), 1u);
}

TEST(RecordingControl, MicLossStopsQueuesOneJobAndTellsTheUser) {
    CoreFixture f;
    f.make();
    check_no_lock_held_in_sink(f);
    ASSERT_TRUE(f.core->start().has_value());
    auto mic = f.fake.mic->last();
    ASSERT_NE(mic, nullptr);
    // Some audio goes in before the input ends, so there is a captured part to save.
    ASSERT_TRUE(mic->push(tone_block(0.2f)));
    mic->end_input();

    // The loss is handled on another thread, so the test waits for the error. The checks after it
    // do not wait again: they need the recording stopped, the audio saved and the job queued by
    // the time the error is sent.
    ASSERT_TRUE(f.fake.sink->wait_for([&] { return !f.fake.sink->errors().empty(); }, 5s));
    const auto errors = f.fake.sink->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code(), "mic_unavailable");
    EXPECT_EQ(errors[0].text(), "Microphone stopped unexpectedly; the captured part was saved");
    EXPECT_FALSE(f.core->status().recording);
    EXPECT_EQ(f.fake.spawner.accepted(), 1u);
    const fs::path folder = f.root() / "Inbox" / kFolder;
    EXPECT_TRUE(fs::is_regular_file(folder / "audio.m4a"));
    const auto state = pipeline_state::read_state(folder);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->stage, PipelineStage::Transcribing);
    // The recording is over, but its queued job still counts as busy until the spawner drops it.
    EXPECT_TRUE(f.core->is_busy());
    f.fake.spawner.drop_all();
    EXPECT_FALSE(f.core->is_busy());
}

TEST(RecordingControl, SystemAudioMissingWarnsOnceAndTheRecordingGoesOn) {
    CoreFixture f;
    f.fake.system->fail_with(audio::system::SystemAudioUnavailable::failed(audio::system::kCouldNotStart));
    f.make();
    check_no_lock_held_in_sink(f);
    const auto started = f.core->start();
    ASSERT_TRUE(started.has_value()) << started.error().display();
    EXPECT_TRUE(started->recording);
    // Missing system audio does not fail the start; the status tells that only the microphone is
    // captured.
    EXPECT_EQ(started->capture, audio::Capture::MicOnly);
    EXPECT_EQ(f.error_codes(), std::vector<std::string>{"system_audio_unavailable"});

    ASSERT_TRUE(f.fake.mic->last()->push(tone_block(0.2f)));
    const auto stopped = f.core->stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().display();
    EXPECT_EQ(*stopped, f.root() / "Inbox" / kFolder / "audio.m4a");
    // Still the one warning from the start: the stop adds no second one.
    EXPECT_EQ(f.error_codes().size(), 1u);
}

TEST(RecordingControl, StopIfCurrentWithAnotherFolderLeavesTheRecordingRunning) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->start().has_value());
    const auto statuses_before = f.fake.sink->statuses().size();
    // This name is one minute past the running recording's folder, so the call must compare
    // folders and not merely see that something is recording.
    const auto other = f.core->stop_if_current(f.root() / "Inbox" / "20250314-0931");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind(), Kind::NotRecording);
    EXPECT_TRUE(f.core->status().recording);
    // A refused stop_if_current sends no status, unlike a plain stop on an idle core.
    EXPECT_EQ(f.fake.sink->statuses().size(), statuses_before);

    const auto same = f.core->stop_if_current(f.root() / "Inbox" / kFolder);
    ASSERT_TRUE(same.has_value()) << same.error().display();
    EXPECT_FALSE(f.core->status().recording);
}

TEST(RecordingControl, StartIntoAnArchivedProjectUnarchivesIt) {
    CoreFixture f;
    f.make();
    const fs::path project = f.root() / "Old";
    fs::create_directories(project);
    ASSERT_TRUE(archive::set_archived(project, true, f.fake.clock->now_local()).has_value());
    ASSERT_TRUE(f.core->start_with("Old", RecordingType::Meeting).has_value());
    EXPECT_FALSE(archive::is_archived(project));
    // The project existed before the start, so taking it out of the archive does not fill in
    // templates as a new project would get.
    EXPECT_FALSE(fs::exists(project / ".templates"));
    ASSERT_TRUE(f.core->stop().has_value());
}

TEST(RecordingControl, IdleStopAndDiscardAnswerNotRecording) {
    CoreFixture f;
    f.make();
    const auto stopped = f.core->stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), Kind::NotRecording);
    EXPECT_EQ(f.fake.sink->statuses().size(), 1u);  // a stop reports even when idle

    const auto discarded = f.core->discard();
    ASSERT_FALSE(discarded.has_value());
    EXPECT_EQ(discarded.error().kind(), Kind::NotRecording);
    // The count stays at the one status sent by the stop above: an idle discard sends none.
    EXPECT_EQ(f.fake.sink->statuses().size(), 1u);
    EXPECT_EQ(f.fake.spawner.accepted(), 0u);
}

TEST(RecordingControl, RefusedStartsClaimNothing) {
    struct Case {
        const char* name;
        // Runs before make(), because some cases replace the permission object and the core must
        // be built with the new one.
        std::function<void(CoreFixture&)> arrange;
        const char* project;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"invalid project name", [](CoreFixture&) {}, "a/b", Kind::InvalidProjectName},
        {"microphone denied",
         [](CoreFixture& f) { f.fake.mic_permission = std::make_shared<test::FakeMicPermission>(MicAuthorization::Denied); },
         "Inbox", Kind::MicPermissionDenied},
        {"microphone refused when asked",
         [](CoreFixture& f) {
             // The first value is the state before the user is asked, the second is the answer, so
             // the refusal comes only after a request.
             f.fake.mic_permission = std::make_shared<test::FakeMicPermission>(MicAuthorization::NotDetermined,
                                                                               MicAuthorization::Denied);
         },
         "Inbox", Kind::MicPermissionDenied},
        {"microphone cannot open",
         [](CoreFixture& f) { f.fake.mic->fail_with(AppError(Kind::MicUnavailable, "gone")); },
         "Inbox", Kind::MicUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        c.arrange(f);
        f.make();
        const auto started = f.core->start_with(c.project, RecordingType::Meeting);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind(), c.expected);
        // The root must be empty: a refused start leaves neither a recording folder nor a project
        // folder with templates.
        EXPECT_TRUE(CoreFixture::entries(f.root()).empty());
        // The mark of a start in progress must be cleared on each of these refusals, not only
        // after a start that succeeds.
        EXPECT_FALSE(test::AppCoreAccess::starting(*f.core).load());
        EXPECT_EQ(f.fake.sink->statuses().size(), 1u);
    }
}

// The level is linear in decibels from -60 to 0 and clamped at both ends. A peak of 0.1 is -20
// dBFS, so (60 - 20) / 60 gives 2/3, while 4.0 is about +12 dBFS and is held at 1. Zero, negative,
// infinite and NaN peaks give 0, so infinity does not count as full scale.
TEST(LevelOfPeak, MapsMinusSixtyToZeroAndFullScaleToOne) {
    struct Case {
        const char* name;
        float peak;
        float level;
    };
    const Case cases[] = {
        {"full scale", 1.0f, 1.0f},
        {"above full scale", 4.0f, 1.0f},
        {"-60 dBFS", 0.001f, 0.0f},
        {"below -60 dBFS", 0.0001f, 0.0f},
        {"-20 dBFS", 0.1f, 2.0f / 3.0f},
        {"zero", 0.0f, 0.0f},
        {"negative", -0.5f, 0.0f},
        {"infinite", std::numeric_limits<float>::infinity(), 0.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(level_of_peak(c.peak), c.level, 1e-4f);
    }
}

TEST(RecordingControl, LevelTickerSendsTheMicLevelWhileRecordingAndStopsWithIt) {
    CoreFixture f;
    // Without system audio the levels must carry no system value, which is checked once the
    // microphone level has been seen.
    f.fake.system->fail_with(audio::system::SystemAudioUnavailable::failed(audio::system::kCouldNotStart));
    f.make();
    ASSERT_TRUE(f.core->start().has_value());
    auto mic = f.fake.mic->last();
    // The condition pushes a fresh block each time it is tried, so the ticker finds sound whenever
    // it next reads the meter. A single block could be gone before a tick.
    const bool seen = f.fake.sink->wait_for(
        [&] {
            (void)mic->push(tone_block(0.1f));
            for (const auto& level : f.fake.sink->levels()) {
                if (std::abs(level.mic - 2.0f / 3.0f) < 0.01f) return true;
            }
            return false;
        },
        5s);
    EXPECT_TRUE(seen);
    for (const auto& level : f.fake.sink->levels()) EXPECT_FALSE(level.system.has_value());
    ASSERT_TRUE(f.core->stop().has_value());
    // Checked with no wait, so the ticker must already be gone when stop() returns.
    EXPECT_TRUE(test::AppCoreAccess::ticker(*f.core).with_locked([](const auto& t) { return !t.has_value(); }));
    const auto count = f.fake.sink->levels().size();
    // Gives a ticker that outlived the stop time to send another level, which would raise the
    // count taken just before.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.fake.sink->levels().size(), count);
}

}  // namespace
}  // namespace tolvarin
