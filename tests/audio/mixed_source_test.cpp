#include "audio/mix/mixed_source.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_audio_source.h"

namespace tolvarin::audio::mixed {
namespace {

using namespace std::chrono_literals;
using system::SystemAudioUnavailable;
using test::FakeSourceControl;
using test::make_fake_source;

constexpr auto kGenerous = 10s;
constexpr std::uint32_t kLead = 9600;
constexpr std::uint32_t kWait = 4800;

// Reads mixed blocks until `count` samples came, or nothing more comes.
std::vector<float> read_samples(BlockReceiver& rx, std::size_t count) {
    std::vector<float> got;
    while (got.size() < count) {
        auto block = rx.recv_timeout(kGenerous);
        if (!block) break;
        got.insert(got.end(), block->begin(), block->end());
    }
    return got;
}

// Everything already in the channel, without waiting; whether it has ended.
std::pair<std::vector<float>, bool> take_queued(BlockReceiver& rx) {
    std::vector<float> got;
    for (;;) {
        auto block = rx.try_recv();
        if (!block) return {got, block.error() == channel::RecvError::Disconnected};
        got.insert(got.end(), block->begin(), block->end());
    }
}

// Collects system-lost reports from the mixer thread.
struct LossLog {
    auto callback() {
        return [tx = tx](SystemAudioUnavailable reason) mutable { (void)tx.try_send(std::move(reason)); };
    }
    std::pair<channel::Sender<SystemAudioUnavailable>, channel::Receiver<SystemAudioUnavailable>> ch =
        channel::unbounded<SystemAudioUnavailable>();
    channel::Sender<SystemAudioUnavailable>& tx = ch.first;
    channel::Receiver<SystemAudioUnavailable>& rx = ch.second;
};

class MixedSourceTest : public ::testing::Test {
protected:
    void build(std::uint32_t mic_rate = 48000, std::optional<std::uint32_t> system_rate = 48000) {
        auto [mic_source, mic_control] = make_fake_source(mic_rate);
        mic = mic_control;
        AudioSourcePtr system_source;
        if (system_rate) {
            auto [s, control] = make_fake_source(*system_rate);
            system_source = std::move(s);
            system = control;
        }
        source = std::make_unique<MixedSource>(std::move(mic_source), std::move(system_source), kLead, kWait);
    }

    void start() {
        auto [tx, rx] = channel::bounded<Block>(64);
        output.emplace(std::move(rx));
        ASSERT_TRUE(source->start(std::move(tx)).has_value());
    }

    std::shared_ptr<FakeSourceControl> mic;
    std::shared_ptr<FakeSourceControl> system;
    std::unique_ptr<MixedSource> source;
    std::optional<BlockReceiver> output;
};

TEST_F(MixedSourceTest, MixesBothInputsUntilTheMicrophoneEnds) {
    build();
    start();
    EXPECT_EQ(source->format(), (AudioFormat{48000, 1}));
    EXPECT_EQ(source->capture(), Capture::MicSystem);

    ASSERT_TRUE(mic->push(Block(480, 0.5f)));
    ASSERT_TRUE(system->push(Block(480, 0.25f)));
    const std::vector<float> mixed = read_samples(*output, 480);
    ASSERT_EQ(mixed.size(), 480u);
    for (float v : mixed) ASSERT_FLOAT_EQ(v, 0.75f);

    // A lost microphone ends the mixed stream; system audio does not keep
    // it alive.
    mic->end_input();
    auto next = output->recv_timeout(kGenerous);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error(), channel::RecvError::Disconnected);

    source->stop();
    EXPECT_EQ(mic->stops(), 1);
    EXPECT_EQ(system->stops(), 1);
}

// The mixer thread takes each block's capture time with it: a system input
// that stalls and then delivers its backlog loses what came too late, and
// the rest lines up with the microphone by time, not by arrival.
TEST_F(MixedSourceTest, SystemBacklogAfterAStallLinesUpByCaptureTime) {
    build();
    start();
    constexpr std::size_t kBlock = 960;  // 20 ms
    const CaptureTime t0 = CaptureTime{} + std::chrono::hours(1);
    auto at = [&](std::size_t k) { return t0 + std::chrono::milliseconds(20 * k); };
    // Each system block has a level of its own, so a shift would show.
    auto system_level = [](std::size_t k) { return 0.01f * static_cast<float>(k % 10 + 1); };
    auto push = [&](FakeSourceControl& control, std::size_t k, float level) {
        ASSERT_TRUE(control.push(Block(std::vector<float>(kBlock, level), at(k))));
    };

    // 400 ms of microphone while system sound stalls: the microphone runs
    // ahead, keeping the wait.
    for (std::size_t k = 0; k < 20; ++k) push(*mic, k, 0.5f);
    const std::size_t ahead = 20 * kBlock - kWait;
    std::vector<float> mixed = read_samples(*output, ahead);
    ASSERT_EQ(mixed.size(), ahead);
    // The backlog comes at once; the part the microphone's wait still
    // holds is mixed. Then both go on in step.
    for (std::size_t k = 0; k < 20; ++k) push(*system, k, system_level(k));
    const std::vector<float> caught_up = read_samples(*output, kWait);
    mixed.insert(mixed.end(), caught_up.begin(), caught_up.end());
    for (std::size_t k = 20; k < 40; ++k) {
        push(*mic, k, 0.5f);
        push(*system, k, system_level(k));
    }
    const std::vector<float> rest = read_samples(*output, 40 * kBlock - mixed.size());
    mixed.insert(mixed.end(), rest.begin(), rest.end());
    ASSERT_EQ(mixed.size(), 40 * kBlock);

    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const float expected = i < ahead ? 0.5f : 0.5f + system_level(i / kBlock);
        ASSERT_FLOAT_EQ(mixed[i], expected) << "at " << i;
    }
    source->stop();
}

TEST_F(MixedSourceTest, LastSamplesAreSentBeforeStopReturns) {
    // 16 kHz microphone, system audio silent: the mixer holds the
    // microphone back by the wait, and only the stop lets it all out.
    build(16000);
    LossLog losses;
    source->on_system_lost(losses.callback());
    start();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(mic->push(Block(160, 0.25f)));

    source->stop();
    auto [rest, ended] = take_queued(*output);
    EXPECT_EQ(rest.size(), 4800u);
    EXPECT_TRUE(ended);
    EXPECT_EQ(losses.rx.try_recv().error(), channel::RecvError::Empty);
    EXPECT_TRUE(source->levels()->closed());
}

TEST_F(MixedSourceTest, SystemLossIsReportedOnceAndTheMicrophoneGoesOn) {
    build();
    LossLog losses;
    source->on_system_lost(losses.callback());
    start();
    ASSERT_TRUE(system->push(Block(480, 0.25f)));
    system->end_input();

    auto reported = losses.rx.recv_timeout(kGenerous);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, SystemAudioUnavailable::failed("system audio stopped"));
    EXPECT_EQ(source->capture(), Capture::MicOnly);
    // A loss is not a fallback at start.
    EXPECT_EQ(source->status_handle().fallback_reason(), std::nullopt);

    // The system samples already queued still play, alone since nothing
    // from the microphone came before them.
    const std::vector<float> rest = read_samples(*output, 480);
    ASSERT_EQ(rest.size(), 480u);
    for (float v : rest) ASSERT_FLOAT_EQ(v, 0.25f);
    // The microphone is no longer held back for system audio.
    ASSERT_TRUE(mic->push(Block(960, 0.5f)));
    const std::vector<float> alone = read_samples(*output, 960);
    ASSERT_EQ(alone.size(), 960u);
    for (float v : alone) ASSERT_FLOAT_EQ(v, 0.5f);

    source->stop();
    EXPECT_EQ(losses.rx.try_recv().error(), channel::RecvError::Empty);
}

TEST_F(MixedSourceTest, AFailureOnTheMixerThreadEndsTheStreamNotTheProcess) {
    // The loss callback runs on the mixer thread; what it throws must not
    // escape that thread.
    build();
    source->on_system_lost([](SystemAudioUnavailable) { throw std::runtime_error("callback failed"); });
    start();
    ASSERT_TRUE(mic->push(Block(480, 0.5f)));
    ASSERT_TRUE(system->push(Block(480, 0.25f)));
    ASSERT_EQ(read_samples(*output, 480).size(), 480u);
    system->end_input();

    auto next = output->recv_timeout(kGenerous);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error(), channel::RecvError::Disconnected);
    EXPECT_EQ(source->capture(), Capture::MicOnly);
    // Nothing reads the microphone any more, and nothing waits for it to.
    for (int i = 0; i < 100 && mic->push(Block(480, 0.5f)); ++i) {
    }
    EXPECT_FALSE(mic->push(Block(480, 0.5f)));

    source->stop();
    EXPECT_EQ(mic->stops(), 1);
    EXPECT_EQ(system->stops(), 1);
}

TEST_F(MixedSourceTest, StoppingNeverReportsSystemLoss) {
    build();
    LossLog losses;
    source->on_system_lost(losses.callback());
    start();
    ASSERT_TRUE(mic->push(Block(480, 0.5f)));
    ASSERT_TRUE(system->push(Block(480, 0.5f)));
    source->stop();
    EXPECT_EQ(system->stops(), 1);
    EXPECT_EQ(losses.rx.try_recv().error(), channel::RecvError::Empty);
}

TEST_F(MixedSourceTest, FallsBackToTheMicrophoneWhenSystemAudioCannotStart) {
    struct Case {
        const char* name;
        std::uint32_t system_rate;
        std::optional<AppError> start_error;
        SystemAudioUnavailable reason;
        int system_starts;
        int system_stops;
    };
    const Case cases[] = {
        {"permission refused", 48000, AppError(AppError::Kind::SystemAudioDenied),
         SystemAudioUnavailable::permission_denied(), 1, 1},
        {"start failed with the server's reason", 48000,
         SystemAudioUnavailable::os("PulseAudio error: No such entity", 5).to_app_error(),
         SystemAudioUnavailable::failed("system audio could not start: PulseAudio error: No such entity (code 5)"),
         1, 1},
        {"start failed without a reason", 48000, AppError(AppError::Kind::MicUnavailable, "capture thread ended"),
         SystemAudioUnavailable::failed("system audio could not start"), 1, 1},
        {"rate the mixer cannot take", 4000, std::nullopt,
         SystemAudioUnavailable::failed("system audio format unsupported"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(48000, c.system_rate);
        if (c.start_error) system->fail_start_with(*c.start_error);
        start();
        EXPECT_EQ(source->capture(), Capture::MicOnly);
        EXPECT_EQ(source->status_handle().fallback_reason(), c.reason);
        EXPECT_EQ(system->starts(), c.system_starts);
        EXPECT_EQ(system->stops(), c.system_stops);
        EXPECT_TRUE(system->destroyed());

        // The recording goes on with the microphone, not held back.
        ASSERT_TRUE(mic->push(Block(480, 0.5f)));
        EXPECT_EQ(read_samples(*output, 480).size(), 480u);
        source->stop();
    }
}

TEST_F(MixedSourceTest, WithoutSystemAudioTheMicrophoneFlowsAlone) {
    build(44100, std::nullopt);
    start();
    EXPECT_EQ(source->capture(), Capture::MicOnly);
    EXPECT_EQ(source->status_handle().fallback_reason(), std::nullopt);
    ASSERT_TRUE(mic->push(Block(44100, 0.5f)));
    source->stop();
    auto [rest, ended] = take_queued(*output);
    EXPECT_EQ(rest.size(), 48000u);
    EXPECT_TRUE(ended);
}

TEST_F(MixedSourceTest, MicrophoneFailureStopsTheStartedSystemSource) {
    build();
    const AppError refused(AppError::Kind::MicUnavailable, "cannot open the microphone");
    mic->fail_start_with(refused);
    auto [tx, rx] = channel::bounded<Block>(64);
    auto started = source->start(std::move(tx));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), refused);
    EXPECT_EQ(system->starts(), 1);
    EXPECT_EQ(system->stops(), 1);
    EXPECT_EQ(source->capture(), Capture::MicOnly);
    EXPECT_EQ(rx.try_recv().error(), channel::RecvError::Disconnected);
}

TEST_F(MixedSourceTest, SecondStartIsRefused) {
    build();
    start();
    auto [tx, rx] = channel::bounded<Block>(64);
    auto again = source->start(std::move(tx));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), AppError(AppError::Kind::AudioInvalid, "source already started"));
    EXPECT_EQ(mic->starts(), 1);
}

TEST_F(MixedSourceTest, LevelsFollowEachInput) {
    build();
    start();
    std::shared_ptr<level::LevelPeaks> levels = source->levels();
    Block quiet_then_loud(480, 0.125f);
    quiet_then_loud[7] = -0.5f;
    ASSERT_TRUE(mic->push(quiet_then_loud));
    ASSERT_TRUE(system->push(Block(480, 0.25f)));
    ASSERT_EQ(read_samples(*output, 480).size(), 480u);
    EXPECT_EQ(levels->take_mic(), 0.5f);
    EXPECT_EQ(levels->take_system(), 0.25f);
    EXPECT_FALSE(levels->closed());
    source->stop();
    EXPECT_TRUE(levels->closed());
}

TEST_F(MixedSourceTest, ClosedOutputEndsTheMixerAndStopStillReturns) {
    build(48000, std::nullopt);
    start();
    output.reset();
    // The mixer thread notices the closed output on its first send and
    // lets go of the microphone channel.
    (void)mic->push(Block(480, 0.5f));
    for (int i = 0; i < 100 && mic->push(Block(480, 0.5f)); ++i) {
    }
    EXPECT_FALSE(mic->push(Block(480, 0.5f)));
    source->stop();
}

TEST_F(MixedSourceTest, DestroyingARunningSourceStopsBothInputs) {
    build();
    start();
    source.reset();
    EXPECT_EQ(mic->stops(), 1);
    EXPECT_EQ(system->stops(), 1);
    auto [rest, ended] = take_queued(*output);
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tolvarin::audio::mixed
