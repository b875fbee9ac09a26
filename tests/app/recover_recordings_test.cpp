#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "audio/resample/linear_resampler.h"
#include "core/pipeline_state/pipeline_state.h"
#include "app/loopback_services.h"
#include "fakes/fake_deps.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/m4a_test_support.h"
#include "recording/recorder/recorder.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recording::recorder::kAudioName;
using recording::recorder::kPartialName;

constexpr std::uint32_t kRecordedRate = 48000;
constexpr int kSecondsBeforeKill = 6;

// The recording tool, killed with SIGKILL once it has recorded for `seconds`
// after its start returned; `start_ms` is how long that start took, which
// the recording holds as well.
void record_then_kill(const fs::path& folder, const fs::path& samples, int seconds, long long& start_ms) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string tool = TOLVARIN_RECORD_UNTIL_KILLED;
    std::string dir = folder.string();
    std::string raw = samples.string();
    char* argv[] = {tool.data(), dir.data(), raw.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(rc, 0);
    char line[64] = {};
    const ssize_t n = ::read(out[0], line, sizeof line - 1);
    ::close(out[0]);
    if (n <= 0 || std::sscanf(line, "recording %lld", &start_ms) != 1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the recording tool did not start";
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Speech at the recorder's rate as raw floats in a file, for the tool.
bool write_speech(const fs::path& dir, const fs::path& file) {
    auto speech = test::m4a::speak("The recorder was killed in the middle of this sentence, and the part "
                                   "that reached the disk is still transcribed.", dir);
    if (!speech) return false;
    auto resampler = audio::resample::LinearResampler::create(speech->rate, kRecordedRate);
    if (!resampler) return false;
    std::vector<float> samples;
    resampler->process(speech->samples, samples);
    resampler->flush(samples);
    test::write_file(file, std::string_view(reinterpret_cast<const char*>(samples.data()),
                                            samples.size() * sizeof(float)));
    return true;
}

// A recorder killed mid-recording loses at most its last fragments: the next
// start of the core recovers the rest into audio.m4a and runs its pipeline
// job through the production engines on loopback.
TEST(RecoverRecordings, KilledRecordingIsRecoveredAtStartAndTranscribed) {
    test::TempDir dir;
    const fs::path root = dir / "Library";
    const fs::path folder = root / "Crash" / "20250101-1200";
    fs::create_directories(folder);
    ASSERT_TRUE(write_speech(dir.path(), dir / "speech.f32")) << "espeak-ng did not speak";

    long long start_ms = 0;
    record_then_kill(folder, dir / "speech.f32", kSecondsBeforeKill, start_ms);
    ASSERT_TRUE(fs::is_regular_file(folder / kPartialName));
    ASSERT_FALSE(fs::exists(folder / kAudioName));

    test::FakeDeps fake(dir / "data");
    test::ThreadSpawner threads;
    fake.spawn = threads.spawn();
    test::LoopbackServices services;
    Deps deps = services.deps(fake);
    auto core = AppCore::create(test::memory_settings(root), std::move(deps));

    ASSERT_TRUE(fake.sink->wait_for([&] { return test::pipeline_ended(fake); }, 60s));
    threads.join_all();
    const auto last = fake.sink->pipelines().back();
    EXPECT_EQ(last.stage, PipelineStage::Done) << last.error_message.value_or("");
    EXPECT_FALSE(fs::exists(folder / kPartialName));

    // At least all but the last fragments, and what there is decodes.
    auto pieces = audio::chunk::split_m4a_at(folder / kAudioName, 120000, {});
    ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
    std::size_t decoded = 0;
    for (const auto& piece : *pieces) {
        auto samples = audio::decode::decode_m4a_mono_16k(piece.bytes);
        ASSERT_TRUE(samples.has_value()) << samples.error().display();
        decoded += samples->size();
    }
    EXPECT_GE(decoded, static_cast<std::size_t>(kSecondsBeforeKill - 3) * 16000);
    // A loaded machine can take seconds to start the recorder, while the
    // source already captures.
    EXPECT_LE(decoded, static_cast<std::size_t>((kSecondsBeforeKill + 2) * 1000 + start_ms) * 16);

    const auto state = pipeline_state::read_state(folder);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->kind, RecordingType::Meeting);
    EXPECT_EQ(test::read_file(folder / "transcript.md"),
              "# Transcript\n\n" + std::string(test::FakeOpenAiServer::kDefaultTranscript));
}

// Writes a partial file as a killed recorder leaves it: fragments of a tone.
void crashed_recording(const fs::path& folder) {
    fs::create_directories(folder);
    auto encoder = recording::encoder::LibavM4aEncoder::create(folder / kPartialName, kRecordedRate);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().display();
    ASSERT_TRUE((*encoder)->write(test::m4a::sine(kRecordedRate, 3.0, 440, 0.5f)));
}

TEST(RecoverRecordings, EveryInterruptedRecordingIsQueuedWithTheKindItWasMadeAs) {
    test::TempDir dir;
    const fs::path root = dir / "Library";
    // Its job was queued once already (a retry, say), so pipeline.json knows
    // its kind; the other one never stopped and was made with the last kind.
    const fs::path known = root / "Ideas" / "20250101-1200";
    const fs::path unknown = root / "Standup" / "20250102-0900";
    crashed_recording(known);
    crashed_recording(unknown);
    PipelineState earlier;
    earlier.kind = RecordingType::Prompt;
    earlier.stage = PipelineStage::Failed;
    earlier.updated_at = "2025-01-01T12:00:00";
    ASSERT_TRUE(pipeline_state::write_state(known, earlier).has_value());
    // Not a recording folder: left alone.
    crashed_recording(root / "Standup" / "notes");

    test::FakeDeps fake(dir / "data");
    Settings settings;
    settings.root = root;
    settings.last_type = RecordingType::Brainstorm;
    auto core = AppCore::create(SettingsStore(settings), fake.deps());

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fake.spawner.accepted() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(fake.spawner.accepted(), 2u);
    for (const auto& [folder, kind] : {std::pair{known, RecordingType::Prompt}, {unknown, RecordingType::Brainstorm}}) {
        SCOPED_TRACE(folder.string());
        EXPECT_TRUE(fs::is_regular_file(folder / kAudioName));
        EXPECT_FALSE(fs::exists(folder / kPartialName));
        const auto state = pipeline_state::read_state(folder);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->kind, kind);
        EXPECT_EQ(state->stage, PipelineStage::Transcribing);
        EXPECT_TRUE(core->in_flight(folder));
    }
    EXPECT_TRUE(fs::exists(root / "Standup" / "notes" / kPartialName));
    fake.spawner.drop_all();
}

// The interrupted recordings of the project Crash and, outside the library,
// a folder holding the same names (another library's crashed recordings,
// each with the file a cut-off finish leaves), which a swap puts in the
// project's place.
struct SwappedProject {
    test::TempDir dir;
    fs::path root = dir / "Library";
    fs::path project = root / "Crash";
    fs::path outside = dir / "outside";
    std::vector<std::string> names;
    std::map<std::string, std::string> partials;  // the crash's partial file of each

    explicit SwappedProject(int recordings) {
        for (int i = 0; i < recordings; ++i) {
            const std::string name = "20250101-12" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            names.push_back(name);
            crashed_recording(project / name);
            partials[name] = test::read_file(project / name / kPartialName);
            crashed_recording(outside / name);
            test::write_file(outside / name / (std::string(kPartialName) + ".finishing"), "half a file");
        }
    }

    // Every recording of the project, once it is back in its place, either
    // recovered whole or left exactly as the crash left it.
    void expect_whole_or_untouched() const {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const fs::path folder = project / name;
            if (fs::exists(fs::symlink_status(folder / kPartialName))) {
                EXPECT_EQ(test::read_file(folder / kPartialName), partials.at(name));
                EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kAudioName)));
                continue;
            }
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kAudioName)));
            auto pieces = audio::chunk::split_m4a_at(folder / kAudioName, 120000, {});
            ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
        }
    }
};

// The project folder swapped for a link once the start has looked over the
// library and before it recovers what it found: the recovery opens every
// folder below the library as the look did, refuses the link, and sends
// nothing outside; what the crash left waits for the next start.
TEST(RecoverRecordings, AProjectSwappedForALinkAfterTheLookGetsNothingOutside) {
    SwappedProject lib(4);
    // A folder of an import cut short: the look removes it and reports
    // before the recovery, which is the moment of the swap.
    fs::create_directories(lib.project / "20250101-0900");
    test::write_file(lib.project / "20250101-0900" / ".importing.m4a", "half an import");
    const auto before = test::tree_of(lib.outside);

    test::FakeDeps fake(lib.dir / "data");
    test::ThreadSpawner tasks;
    fake.tasks = tasks.spawn();
    const std::thread::id test_thread = std::this_thread::get_id();
    std::atomic<bool> swapped{false};
    fake.sink->set_hook([&] {
        if (std::this_thread::get_id() != test_thread && !swapped.exchange(true)) {
            test::swap_for_link(lib.project, lib.outside);
        }
    });
    {
        auto core = AppCore::create(test::memory_settings(lib.root), fake.deps());
        tasks.join_all();
    }
    ASSERT_TRUE(swapped.load());
    EXPECT_EQ(test::tree_of(lib.outside), before);
    EXPECT_EQ(fake.spawner.accepted(), 0u);

    // Put back, the project's recordings are all there as the crash left
    // them, and the next start recovers them.
    fs::remove(lib.project);
    fs::rename(lib.project.string() + ".aside", lib.project);
    lib.expect_whole_or_untouched();
    fake.sink->set_hook({});
    {
        auto core = AppCore::create(test::memory_settings(lib.root), fake.deps());
        tasks.join_all();
    }
    EXPECT_EQ(fake.spawner.accepted(), lib.names.size());
    for (const std::string& name : lib.names) EXPECT_TRUE(fs::is_regular_file(lib.project / name / kAudioName));
    lib.expect_whole_or_untouched();
    fake.spawner.drop_all();
}

// The project folder swapped for a link and back again and again while the
// start looks over the library and recovers: nothing outside is removed,
// finished or renamed, and each recording is recovered whole or left as the
// crash left it.
TEST(RecoverRecordings, AProjectSwappedAgainAndAgainDuringTheRecoveryGetsNothingOutside) {
    SwappedProject lib(12);
    const auto before = test::tree_of(lib.outside);
    test::FakeDeps fake(lib.dir / "data");
    test::ThreadSpawner tasks;
    fake.tasks = tasks.spawn();
    {
        test::FolderSwapper swapper(lib.project, lib.outside);
        ASSERT_TRUE(swapper.wait_for_swap());
        auto core = AppCore::create(test::memory_settings(lib.root), fake.deps());
        tasks.join_all();
    }
    EXPECT_EQ(test::tree_of(lib.outside), before);
    lib.expect_whole_or_untouched();
    fake.spawner.drop_all();
}

}  // namespace
}  // namespace tolvarin
