/*
 * Runs a recorder from start to stop and checks what it leaves behind. Blocks go from a scripted
 * source through the recorder to an encoder, which writes under the partial name; a stop that
 * succeeds leaves the result under the audio name. Tests about file contents use the platform
 * encoder and read the file back, while others use a fake encoder and compare what its log
 * received. The recorder takes ownership of the source, so a test keeps a shared pointer to a log
 * and reads that after the stop. The closing tests cover the status: its JSON, its elapsed time
 * and its folder name.
 */
#include "recording/recorder/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>

#include "audio/chunk/split_m4a.h"
#include "audio/mp4/mvhd.h"
#include "core/files/folder.h"
#include "recording/encoder/platform_default.h"
#include "recording/fake_recording_parts.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::recording::recorder {
namespace {

namespace fs = std::filesystem;
using test::EncoderLog;
using test::FakeEncoder;
using test::ScriptedSource;
using test::SourceLog;
using test::TempDir;

// Compared as a whole string, so the field order and the nulls count too. A default status, a
// failed start and a finished stop must all give exactly this text.
constexpr const char* kIdleJson =
    R"({"recording":false,"project":null,"kind":null,"dir":null,"elapsedMs":0,"capture":null})";

// `count` blocks of 480 samples; each sample holds its position in the stream.
std::vector<audio::Block> numbered_blocks(int count) {
    std::vector<audio::Block> blocks;
    float next = 0;
    for (int b = 0; b < count; ++b) {
        audio::Block block(480);
        // Block b starts at b * 480. A float holds whole numbers exactly up to 2^24, and the
        // longest stream here, 500 blocks, ends at 239999, so no two positions collapse into one
        // value.
        for (float& v : block) v = next++;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Without a log the source still gets one of its own, so callers that don't look at starts or
// stops can leave it out.
std::unique_ptr<ScriptedSource> source(ScriptedSource::Script script, std::shared_ptr<SourceLog> log = nullptr) {
    return std::make_unique<ScriptedSource>(std::move(script), log ? log : std::make_shared<SourceLog>());
}

// Unless `ends_on_its_own` is set, the source waits for the stop after its last block, as a
// microphone would.
ScriptedSource::Script sending(std::vector<audio::Block> blocks, bool ends_on_its_own = false) {
    ScriptedSource::Script script;
    script.blocks = std::move(blocks);
    script.ends_on_its_own = ends_on_its_own;
    return script;
}

ScriptedSource::Script failing_to_start(AppError error) {
    ScriptedSource::Script script;
    script.start_error = std::move(error);
    return script;
}

FakeEncoder::Faults failing_write(int n) {
    FakeEncoder::Faults f;
    f.fail_write = n;
    return f;
}
FakeEncoder::Faults failing_finish() {
    FakeEncoder::Faults f;
    f.fail_finish = true;
    return f;
}
FakeEncoder::Faults throwing() {
    FakeEncoder::Faults f;
    f.throw_on_write = true;
    return f;
}

// `root` has to stay above `dir`: members are initialised in declaration order, and `dir` is built
// from `root`. The constructor then creates the folder, so `opened()` has something to open.
struct Folder {
    TempDir root;
    fs::path dir = root / "2025-01-02 10.11.12";
    Folder() { fs::create_directory(dir); }
    fs::path partial() const { return dir / kPartialName; }
    fs::path audio() const { return dir / kAudioName; }
    atomic::Folder opened() const { return atomic::Folder::open(dir).value(); }
};

TEST(Recorder, RecordsTheSourceIntoAudioM4a) {
    Folder folder;
    std::vector<audio::Block> blocks;
    const auto tone = test::m4a::sine(48000, 1.0, 440, 0.5f);
    // 48000 samples make exactly 100 blocks. The end iterator is not clamped, so a tone whose
    // length is no multiple of 480 would be read past its end.
    for (std::size_t at = 0; at < tone.size(); at += 480) blocks.emplace_back(tone.begin() + at, tone.begin() + at + 480);

    Recorder recorder;
    auto started = recorder.start(folder.opened(), "Weekly", RecordingType::Prompt, source(sending(std::move(blocks))),
                                  encoder::platform_default());
    ASSERT_TRUE(started.has_value()) << started.error().display();
    // The partial file is there as soon as start returns, before any stop.
    EXPECT_TRUE(fs::exists(folder.partial()));

    const RecordingStatus status = recorder.status();
    EXPECT_TRUE(status.recording);
    EXPECT_EQ(status.project, "Weekly");
    EXPECT_EQ(status.kind, RecordingType::Prompt);
    EXPECT_EQ(status.dir, "2025-01-02 10.11.12");
    EXPECT_EQ(status.capture, audio::Capture::MicSystem);
    // Only a loose upper bound, as the real time between start and here depends on the machine.
    EXPECT_LT(status.elapsed_ms, 60000u);

    auto path = recorder.stop();
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_EQ(*path, folder.audio());
    EXPECT_FALSE(fs::exists(folder.partial()));
    auto header = audio::mp4::read_mvhd(*path);
    ASSERT_TRUE(header.has_value());
    // Exactly the 48000 samples written. Whole AAC frames of 1024 samples would need 47 of them,
    // 48128 samples, and give about 1003 ms.
    EXPECT_EQ(header->duration_ms, 1000u);
    EXPECT_EQ(json::dump_compact(to_json(recorder.status())), kIdleJson);
}

TEST(Recorder, StopBeforeAnyBlockStillFinishesAnEmptyFile) {
    Folder folder;
    Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.opened(), "P", RecordingType::Meeting, source({}), encoder::platform_default()));
    auto path = recorder.stop();
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_TRUE(fs::exists(folder.audio()));
    EXPECT_FALSE(fs::exists(folder.partial()));
    // The splitter's "no samples" tells a readable file without sound from one that can't be
    // parsed.
    auto pieces = audio::chunk::split_m4a_at(*path, 120000, {});
    ASSERT_FALSE(pieces.has_value());
    EXPECT_EQ(pieces.error().text(), "no samples");
}

TEST(Recorder, EncodesEveryBlockInTheOrderSent) {
    Folder folder;
    auto log = std::make_shared<EncoderLog>();
    Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.opened(), "P", RecordingType::Meeting, source(sending(numbered_blocks(500))),
                               FakeEncoder::factory({}, log)));
    // The stop comes right after the start, so it has to wait until the blocks still on their way
    // are encoded.
    ASSERT_TRUE(recorder.stop().has_value());
    // Sample i must hold the value i, so a lost, repeated or swapped block shows up as a wrong
    // value or a wrong length.
    std::vector<float> expected(500 * 480);
    std::iota(expected.begin(), expected.end(), 0.0f);
    EXPECT_EQ(log->samples, expected);
    EXPECT_TRUE(log->finished);
}

TEST(Recorder, FailedStartsLeaveNoFileAndTheRecorderIdle) {
    struct Case {
        const char* name;
        ScriptedSource::Script script;
        encoder::EncoderFactory factory;
        const char* error;
        // The source opens while the encoder is set up, so a failed
        // encoder closes a source that did start.
        int stops;
    };
    auto log = std::make_shared<EncoderLog>();
    // Writes a file before it fails, so the check for the partial file proves that start removes
    // what a failed encoder left.
    const encoder::EncoderFactory failing_factory = [](const fs::path& path, std::uint32_t) -> Result<encoder::M4aEncoderPtr> {
        test::write_file(path, "half-made");
        return fail(AppError(AppError::Kind::Encoder, "no encoder"));
    };
    Case cases[] = {
        {"the source fails to start", failing_to_start(AppError(AppError::Kind::MicUnavailable, "gone")),
         encoder::platform_default(), "mic_unavailable", 0},
        {"the encoder factory fails", {}, failing_factory, "encoder_failed", 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        auto source_log = std::make_shared<SourceLog>();
        Recorder recorder;
        auto started =
            recorder.start(folder.opened(), "P", RecordingType::Meeting, source(c.script, source_log), c.factory);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().code(), c.error);
        EXPECT_FALSE(fs::exists(folder.partial()));
        EXPECT_FALSE(fs::exists(folder.audio()));
        EXPECT_EQ(source_log->stops, c.stops);
        EXPECT_EQ(json::dump_compact(to_json(recorder.status())), kIdleJson);
        // A failed start leaves nothing to stop, so stop reports an error instead of a path.
        EXPECT_EQ(recorder.stop().error().code(), "not_recording");
    }
}

TEST(Recorder, InputEndingOnItsOwnCallsOnEndOnceAndStopGivesTheFile) {
    Folder folder;
    auto log = std::make_shared<EncoderLog>();
    // Declared before the recorder, so they are destroyed after it: the callback holds both by
    // reference. The counter is atomic because the callback may run on another thread.
    std::atomic<int> ends{0};
    std::promise<void> ended;
    Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.opened(), "P", RecordingType::Meeting,
                               source(sending(numbered_blocks(10), true)),
                               FakeEncoder::factory({}, log), [&] {
                                   ++ends;
                                   // A second call would throw here, since a promise can be set
                                   // only once.
                                   ended.set_value();
                               }));
    // The limit turns a callback that never comes into a failed test instead of a hang.
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The file is finished, but the recorder waits for the core's stop.
    EXPECT_TRUE(recorder.status().recording);
    auto path = recorder.stop();
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_TRUE(fs::exists(*path));
    // Counted after the stop, so a second call made by the stop itself would be caught as well.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(log->samples.size(), 4800u);
}

TEST(Recorder, UserStopNeverCallsOnEnd) {
    Folder folder;
    std::atomic<int> ends{0};
    Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.opened(), "P", RecordingType::Meeting, source(sending(numbered_blocks(10))),
                               FakeEncoder::factory({}, std::make_shared<EncoderLog>()), [&] { ++ends; }));
    ASSERT_TRUE(recorder.stop().has_value());
    // `on_end` reports input that ran out by itself; a caller who stops the recording already
    // knows that it ended.
    EXPECT_EQ(ends, 0);
}

TEST(Recorder, SecondStartIsRefusedAndLeavesTheRecordingAlone) {
    Folder folder;
    auto log = std::make_shared<EncoderLog>();
    Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.opened(), "First", RecordingType::Meeting, source(sending(numbered_blocks(20))),
                               FakeEncoder::factory({}, log)));
    auto second_log = std::make_shared<SourceLog>();
    bool second_end_called = false;
    // The second start names another folder, project and kind, so anything it changed would show
    // in the status or in the path from stop.
    auto second = recorder.start(atomic::Folder::open(folder.root.path()).value(), "Second", RecordingType::Prompt,
                                 source({}, second_log), encoder::platform_default(),
                                 [&] { second_end_called = true; });
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code(), "already_recording");
    // The refusal comes before the second source is started, so no second capture is ever opened.
    EXPECT_EQ(second_log->starts, 0);
    EXPECT_EQ(recorder.status().project, "First");

    auto path = recorder.stop();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, folder.audio());
    EXPECT_EQ(log->samples.size(), 20u * 480);
    EXPECT_FALSE(second_end_called);
}

TEST(Recorder, FailuresWhileRecordingComeFromStopWithThePartialFileKeptForRecovery) {
    struct Case {
        const char* name;
        FakeEncoder::Faults faults;
        bool audio_is_a_folder;  // makes the final rename fail
        const char* code;
        const char* message;
    };
    // The throwing case matters because an exception that leaves a thread's function ends the
    // whole process; here it has to come back as an error from stop.
    const Case cases[] = {
        {"a write fails", failing_write(2), false, "encoder_failed", "write failed"},
        {"finishing fails", failing_finish(), false, "encoder_failed", "finish failed"},
        {"the worker throws", throwing(), false, "encoder_failed", "encoder thread panicked"},
        {"the rename fails", {}, true, "io_error", "IsADirectory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.audio_is_a_folder) {
            // A folder with something in it stands at the final name, so the partial file can't be
            // renamed onto it. The encoder itself has no fault in this case.
            fs::create_directories(folder.audio() / "in the way");
        }
        auto source_log = std::make_shared<SourceLog>();
        Recorder recorder;
        // More blocks than the channel holds: a source still sending after the
        // worker gave up must not hang the stop.
        ASSERT_TRUE(recorder.start(folder.opened(), "P", RecordingType::Meeting,
                                   source(sending(numbered_blocks(300)), source_log),
                                   FakeEncoder::factory(c.faults, std::make_shared<EncoderLog>())));
        auto path = recorder.stop();
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().code(), c.code);
        EXPECT_EQ(path.error().message(), c.message);
        // A failed stop must not delete the partial file, which is what a later recovery works
        // from.
        EXPECT_TRUE(fs::is_regular_file(folder.partial()));
        EXPECT_EQ(source_log->stops, 1);
        // Even a failed stop ends the recording, so the recorder does not stay stuck in the
        // recording state.
        EXPECT_FALSE(recorder.status().recording);
    }
}

TEST(RecordingStatus, SerialisesItsFieldsInOrder) {
    struct Case {
        const char* name;
        RecordingStatus status;
        const char* json;
    };
    // The quotes in the project name check the escaping, and the kind and capture values check the
    // spelling of the enums.
    const Case cases[] = {
        {"idle", {}, kIdleJson},
        {"recording",
         {true, "Team \"A\"", RecordingType::Brainstorm, "2025-01-02 10.11.12", 1999, audio::Capture::MicOnly},
         R"({"recording":true,"project":"Team \"A\"","kind":"brainstorm","dir":"2025-01-02 10.11.12",)"
         R"("elapsedMs":1999,"capture":"micOnly"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dump_compact(to_json(c.status)), c.json);
    }
}

TEST(RecordingStatus, ElapsedIsWholeMillisecondsRoundedDown) {
    using std::chrono::nanoseconds;
    // 1999.9 ms gives 1999, and one nanosecond short of a millisecond gives 0; rounding to nearest
    // would give 2000 and 1.
    EXPECT_EQ(elapsed_ms(nanoseconds(1'999'900'000)), 1999u);
    EXPECT_EQ(elapsed_ms(nanoseconds(999'999)), 0u);
    EXPECT_EQ(elapsed_ms(nanoseconds(3'000'000'000)), 3000u);
}

TEST(RecordingStatus, FolderNameIsTheLastComponentAsText) {
    TempDir root;
    // The byte 0xff never occurs in valid UTF-8, so this name can't go into JSON as it stands.
    const fs::path odd = root / std::string("take \xff", 6);
    fs::create_directory(odd);
    Recorder recorder;
    // The trailing slash matters: `filename()` of a path that ends in one is empty, yet the status
    // must still give the folder's name.
    ASSERT_TRUE(recorder.start(atomic::Folder::open(odd.string() + "/").value(), "P", RecordingType::Meeting,
                               source({}), FakeEncoder::factory({}, std::make_shared<EncoderLog>())));
    // The bad byte becomes U+FFFD, whose UTF-8 form is ef bf bd; the rest of the name is kept.
    EXPECT_EQ(recorder.status().dir, "take \xef\xbf\xbd");
    ASSERT_TRUE(recorder.stop().has_value());
}

}  // namespace
}  // namespace tolvarin::recording::recorder
