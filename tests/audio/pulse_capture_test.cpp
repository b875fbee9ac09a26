// Capture through a real PulseAudio server started for each test: a tone
// played into its null sink must reach the microphone (the sink's monitor is
// the default source) and the system-audio capture (the default sink's
// monitor).
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "audio/level/level_peaks.h"
#include "audio/mic/mic_source.h"
#include "audio/mix/mixed_source.h"
#include "audio/system/platform_system_audio.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"

namespace tolvarin::audio {
namespace {

using namespace std::chrono_literals;

constexpr auto kHearingLimit = 20s;
constexpr float kToneAmplitude = 0.5f;

// Reads blocks until one holds the tone (clearly louder than silence), the
// input ends, or the limit passes.
bool hears_tone(BlockReceiver& rx) {
    const auto deadline = std::chrono::steady_clock::now() + kHearingLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto block = rx.recv_timeout(1s);
        if (!block) {
            if (block.error() == channel::RecvError::Disconnected) return false;
            continue;
        }
        if (level::block_peak(*block) > kToneAmplitude / 2) return true;
    }
    return false;
}

// Once the source has stopped, the channel holds at most what was sent
// before and then ends.
bool ends_after_stop(BlockReceiver& rx) {
    for (;;) {
        auto block = rx.try_recv();
        if (!block) return block.error() == channel::RecvError::Disconnected;
    }
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
        server.emplace();
        ASSERT_TRUE(server->ready()) << server->log();
    }

    std::optional<test::PulseServer> server;
};

TEST_F(PulseCaptureTest, MicrophoneHearsTheDefaultSource) {
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    EXPECT_EQ(mic->format(), (AudioFormat{48000, 1}));
    EXPECT_EQ(mic->config(), (mic::MicConfig{48000, 2, mic::MicFormat::F32}));

    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(mic->start(std::move(tx)).has_value());
    // Only now: a tone played before the capture runs is not heard.
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);
    EXPECT_TRUE(hears_tone(rx)) << server->log();

    mic->stop();
    EXPECT_TRUE(ends_after_stop(rx));
}

TEST_F(PulseCaptureTest, SystemAudioHearsTheSinkMonitor) {
    auto system = system::open_platform_default();
    ASSERT_TRUE(system.has_value()) << system.error().reason();
    EXPECT_EQ((*system)->format(), (AudioFormat{48000, 1}));

    auto [tx, rx] = channel::bounded<Block>(64);
    auto started = (*system)->start(std::move(tx));
    ASSERT_TRUE(started.has_value()) << started.error().display();
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);
    EXPECT_TRUE(hears_tone(rx)) << server->log();

    (*system)->stop();
    EXPECT_TRUE(ends_after_stop(rx));
}

TEST_F(PulseCaptureTest, MixedSourceRecordsBothAndEndsOnStop) {
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    auto system = system::open_platform_default();
    ASSERT_TRUE(system.has_value()) << system.error().reason();
    mixed::MixedSource source(std::make_unique<mic::MicSource>(std::move(*mic)), std::move(*system), 9600, 4800);

    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    EXPECT_EQ(source.capture(), Capture::MicSystem);
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);

    // The two captures of one tone are not in phase, so their sum says
    // little; each input's level must show the tone.
    auto levels = source.levels();
    float mic_peak = 0.0f;
    float system_peak = 0.0f;
    const auto deadline = std::chrono::steady_clock::now() + kHearingLimit;
    std::size_t mixed = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           (mic_peak <= kToneAmplitude / 2 || system_peak <= kToneAmplitude / 2)) {
        auto block = rx.recv_timeout(1s);
        if (block) mixed += block->size();
        mic_peak = std::max(mic_peak, levels->take_mic());
        system_peak = std::max(system_peak, levels->take_system());
    }
    EXPECT_GT(mic_peak, kToneAmplitude / 2);
    EXPECT_GT(system_peak, kToneAmplitude / 2);
    EXPECT_GT(mixed, 0u);
    EXPECT_EQ(source.capture(), Capture::MicSystem);

    source.stop();
    EXPECT_TRUE(ends_after_stop(rx));
    EXPECT_EQ(source.status_handle().fallback_reason(), std::nullopt);
}

TEST_F(PulseCaptureTest, MicrophoneFollowsTheServerToAnotherSource) {
    const auto module = server->load_null_sink("tolvarin_mic");
    ASSERT_TRUE(module.has_value()) << server->log();
    ASSERT_TRUE(server->set_default_source("tolvarin_mic.monitor"));
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(mic->start(std::move(tx)).has_value());

    // Its source goes; the server moves the stream to the one left, the
    // default sink's monitor, and the capture goes on there.
    ASSERT_TRUE(server->unload_module(*module));
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);
    EXPECT_TRUE(hears_tone(rx)) << server->log();
    mic->stop();
    EXPECT_TRUE(ends_after_stop(rx));
}

TEST_F(PulseCaptureTest, LostServerEndsTheMicrophoneInput) {
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(mic->start(std::move(tx)).has_value());

    server->crash();
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kHearingLimit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        auto block = rx.recv_timeout(1s);
        ended = !block && block.error() == channel::RecvError::Disconnected;
    }
    EXPECT_TRUE(ended);
    mic->stop();
}

TEST_F(PulseCaptureTest, LostSystemAudioLeavesTheMicrophoneRecording) {
    // The microphone and the system sound on two sinks, so that one can go
    // while the other stays.
    const auto mic_sink = server->load_null_sink("tolvarin_mic");
    const auto output_sink = server->load_null_sink("tolvarin_output");
    ASSERT_TRUE(mic_sink && output_sink) << server->log();
    ASSERT_TRUE(server->set_default_source("tolvarin_mic.monitor"));
    ASSERT_TRUE(server->set_default_sink("tolvarin_output"));

    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    auto system = system::open_platform_default();
    ASSERT_TRUE(system.has_value()) << system.error().reason();
    mixed::MixedSource source(std::make_unique<mic::MicSource>(std::move(*mic)), std::move(*system), 9600, 4800);
    auto [lost_tx, lost_rx] = channel::unbounded<system::SystemAudioUnavailable>();
    source.on_system_lost([tx = lost_tx](system::SystemAudioUnavailable reason) mutable {
        (void)tx.try_send(std::move(reason));
    });

    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    ASSERT_EQ(source.capture(), Capture::MicSystem);

    ASSERT_TRUE(server->unload_module(*output_sink));
    auto reported = lost_rx.recv_timeout(kHearingLimit);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, system::SystemAudioUnavailable::failed(system::kStopped));
    EXPECT_EQ(source.capture(), Capture::MicOnly);

    // The microphone alone still hears the tone.
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude, "tolvarin_mic");
    EXPECT_TRUE(hears_tone(rx));
    source.stop();
    EXPECT_TRUE(ends_after_stop(rx));
    EXPECT_EQ(lost_rx.try_recv().error(), channel::RecvError::Empty);
}

TEST(PulseCaptureWithoutServer, OpeningFailsWithTheServersError) {
    // No server listens there, and none may be started for us.
    test::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/tolvarin/native");
    test::ScopedEnv autospawn("PULSE_CLIENTCONFIG", "/dev/null");

    auto mic = mic::MicSource::open_default();
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(mic.error(), AppError(AppError::Kind::MicUnavailable, "no input device"));

    auto system = system::open_platform_default();
    ASSERT_FALSE(system.has_value());
    EXPECT_EQ(system.error().kind(), system::SystemAudioUnavailable::Kind::Os);
    EXPECT_EQ(system.error().text(), "PulseAudio error");
}

}  // namespace
}  // namespace tolvarin::audio
