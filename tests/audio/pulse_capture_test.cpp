// Capture through real sound servers started for each test, classic
// PulseAudio and PipeWire (with its pulse server and WirePlumber), the same
// cases on both: a tone played into the default sink must reach the
// system-audio capture, a tone spoken into the microphone (a source of its
// own) must reach the microphone, and the capture must follow the user's
// output as it changes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
using test::PulseServer;
using test::SoundServer;

constexpr auto kHearingLimit = 20s;
constexpr float kToneAmplitude = 0.5f;
constexpr const char* kSecondSink = "tolvarin_headphones";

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

// The largest microphone and system levels while the mixed output is read,
// until both show the tone or the limit passes.
struct HeardLevels {
    float mic = 0.0f;
    float system = 0.0f;
    std::size_t mixed = 0;
};

HeardLevels listen(BlockReceiver& rx, level::LevelPeaks& levels, bool want_mic, bool want_system) {
    HeardLevels heard;
    const auto deadline = std::chrono::steady_clock::now() + kHearingLimit;
    while (std::chrono::steady_clock::now() < deadline &&
           ((want_mic && heard.mic <= kToneAmplitude / 2) || (want_system && heard.system <= kToneAmplitude / 2))) {
        auto block = rx.recv_timeout(200ms);
        if (block) heard.mixed += block->size();
        heard.mic = std::max(heard.mic, levels.take_mic());
        heard.system = std::max(heard.system, levels.take_system());
    }
    return heard;
}

using LossReceiver = channel::Receiver<system::SystemAudioUnavailable>;

// A running mixed source with the ends it delivers to.
struct Recording {
    std::unique_ptr<mixed::MixedSource> source;
    BlockReceiver rx;
    LossReceiver losses;
};

class PulseCaptureTest : public ::testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override {
        if (!PulseServer::installed(GetParam())) {
            // CI installs both servers; a run there that skipped would pass
            // having tested nothing.
            if (std::getenv("CI")) FAIL() << test::server_name(GetParam()) << " is not installed";
            GTEST_SKIP() << test::server_name(GetParam()) << " is not installed";
        }
        server.emplace(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
    }

    // A mixed source of the default microphone and the system audio, started,
    // with its losses reported to a receiver of their own.
    std::optional<Recording> start_mixed() {
        auto mic = mic::MicSource::open_default();
        EXPECT_TRUE(mic.has_value()) << mic.error().display();
        auto system = system::open_platform_default();
        EXPECT_TRUE(system.has_value()) << system.error().reason();
        if (!mic || !system) return std::nullopt;
        auto source = std::make_unique<mixed::MixedSource>(std::make_unique<mic::MicSource>(std::move(*mic)),
                                                           std::move(*system), 9600, 4800);
        auto [lost_tx, lost_rx] = channel::unbounded<system::SystemAudioUnavailable>();
        source->on_system_lost([tx = std::move(lost_tx)](system::SystemAudioUnavailable reason) mutable {
            (void)tx.try_send(std::move(reason));
        });
        auto [tx, rx] = channel::bounded<Block>(64);
        auto started = source->start(std::move(tx));
        EXPECT_TRUE(started.has_value()) << started.error().display();
        if (!started) return std::nullopt;
        return Recording{std::move(source), std::move(rx), std::move(lost_rx)};
    }

    std::optional<PulseServer> server;
};

INSTANTIATE_TEST_SUITE_P(Servers, PulseCaptureTest,
                         ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& info) {
                             return std::string(test::server_name(info.param));
                         });

TEST_P(PulseCaptureTest, MicrophoneHearsTheDefaultSource) {
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    EXPECT_EQ(mic->format(), (AudioFormat{48000, 1}));
    EXPECT_EQ(mic->config(), (mic::MicConfig{48000, 1, mic::MicFormat::F32}));

    auto [tx, rx] = channel::bounded<Block>(64);
    ASSERT_TRUE(mic->start(std::move(tx)).has_value());
    // Only now: a tone spoken before the capture runs is not heard.
    auto speaker = server->feed_microphone(3.0, 440.0, kToneAmplitude);
    ASSERT_TRUE(speaker->running());
    EXPECT_TRUE(hears_tone(rx)) << server->log();

    mic->stop();
    EXPECT_TRUE(ends_after_stop(rx));
}

TEST_P(PulseCaptureTest, SystemAudioHearsTheDefaultSinksMonitor) {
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

// What the blocks of a running source said about their capture: each
// block's length and time, and when it reached us.
struct TimedArrival {
    std::size_t samples = 0;
    std::optional<CaptureTime> captured_at;
    CaptureTime received;
};

std::vector<TimedArrival> collect(BlockReceiver& rx, std::chrono::milliseconds span) {
    std::vector<TimedArrival> seen;
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        auto block = rx.recv_timeout(200ms);
        if (block) seen.push_back({block->size(), block->captured_at, std::chrono::steady_clock::now()});
    }
    return seen;
}

double ms(CaptureTime::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Each block says when it was captured (for the computer's sound: when the
// server mixed it for the output), on the clock the mixer reads, and the
// times of a running stream advance with its samples: the mixer places the
// two sources by these times.
TEST_P(PulseCaptureTest, BlocksOfBothSourcesCarryTheirCaptureTime) {
    auto speaker = server->feed_microphone(6.0, 440.0, kToneAmplitude);
    test::TestChild player = server->play_tone(6.0, 660.0, kToneAmplitude);
    auto mic = mic::MicSource::open_default();
    ASSERT_TRUE(mic.has_value()) << mic.error().display();
    auto system = system::open_platform_default();
    ASSERT_TRUE(system.has_value()) << system.error().reason();

    struct Lane {
        const char* name;
        AudioSource* source;
        std::vector<TimedArrival> seen;
    };
    Lane lanes[] = {{"microphone", &*mic, {}}, {"system sound", system->get(), {}}};
    std::vector<BlockReceiver> receivers;
    for (Lane& lane : lanes) {
        auto [tx, rx] = channel::bounded<Block>(256);
        ASSERT_TRUE(lane.source->start(std::move(tx)).has_value()) << lane.name;
        receivers.push_back(std::move(rx));
    }
    std::this_thread::sleep_for(2500ms);
    for (std::size_t i = 0; i < 2; ++i) {
        // The first blocks, queued while the other source started, are
        // left out: what counts is the running stream.
        while (receivers[i].try_recv()) {
        }
        lanes[i].seen = collect(receivers[i], 1500ms);
    }
    for (Lane& lane : lanes) lane.source->stop();

    for (const Lane& lane : lanes) {
        SCOPED_TRACE(lane.name);
        ASSERT_GE(lane.seen.size(), 10u);
        std::size_t samples = 0;
        const TimedArrival& first = lane.seen.front();
        for (const TimedArrival& block : lane.seen) {
            ASSERT_TRUE(block.captured_at.has_value());
            // Captured before it reached us (give or take the clock's
            // reading), and not long before.
            EXPECT_LT(ms(*block.captured_at - block.received), 200.0);
            EXPECT_GT(ms(*block.captured_at - block.received), -1000.0);
            // The times advance with the samples, as a 48 kHz stream does.
            const double expected = static_cast<double>(samples) * 1000.0 / 48000.0;
            EXPECT_NEAR(ms(*block.captured_at - *first.captured_at), expected, 25.0) << "after " << samples;
            samples += block.samples;
        }
    }
}

TEST_P(PulseCaptureTest, TonesIntoTheSinkAndTheMicrophoneAreBothInTheMix) {
    auto recording = start_mixed();
    ASSERT_TRUE(recording.has_value());
    auto& [source, rx, losses] = *recording;
    EXPECT_EQ(source->capture(), Capture::MicSystem);
    test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);
    auto speaker = server->feed_microphone(3.0, 660.0, kToneAmplitude);

    // The two tones are not in phase, so their sum says little; each input's
    // level must show its tone.
    const HeardLevels heard = listen(rx, *source->levels(), true, true);
    EXPECT_GT(heard.mic, kToneAmplitude / 2) << server->log();
    EXPECT_GT(heard.system, kToneAmplitude / 2) << server->log();
    EXPECT_GT(heard.mixed, 0u);
    EXPECT_EQ(source->capture(), Capture::MicSystem);

    source->stop();
    EXPECT_TRUE(ends_after_stop(rx));
    EXPECT_EQ(source->status_handle().fallback_reason(), std::nullopt);
    EXPECT_FALSE(losses.try_recv().has_value());
}

TEST_P(PulseCaptureTest, SystemAudioFollowsTheUsersOutput) {
    struct Case {
        const char* name;
        // What the user does once the recording runs, with a second sink
        // there.
        bool remove_first_sink;
    };
    const Case cases[] = {
        {"another sink is chosen", false},
        {"the sink goes while another is left", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a server of its own.
        server.reset();
        server.emplace(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
        auto recording = start_mixed();
        ASSERT_TRUE(recording.has_value());
        auto& [source, rx, losses] = *recording;

        const auto second = server->load_null_sink(kSecondSink);
        ASSERT_TRUE(second.has_value()) << server->log();
        if (c.remove_first_sink) {
            ASSERT_TRUE(server->unload_module(*server->sink_module()));
        } else {
            ASSERT_TRUE(server->set_default_sink(kSecondSink));
        }
        ASSERT_TRUE(server->wait_for_defaults(kSecondSink, PulseServer::kMicrophone)) << server->log();

        // Only the new output plays; the capture hears it once it followed.
        test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude, kSecondSink);
        const HeardLevels heard = listen(rx, *source->levels(), false, true);
        EXPECT_GT(heard.system, kToneAmplitude / 2) << server->log();
        EXPECT_EQ(source->capture(), Capture::MicSystem);
        EXPECT_EQ(losses.try_recv().error(), channel::RecvError::Empty);

        source->stop();
        EXPECT_TRUE(ends_after_stop(rx));
    }
}

TEST_P(PulseCaptureTest, LosingTheLastSinkWarnsAndNothingMovesToTheMicrophone) {
    auto recording = start_mixed();
    ASSERT_TRUE(recording.has_value());
    auto& [source, rx, losses] = *recording;
    ASSERT_EQ(source->capture(), Capture::MicSystem);

    ASSERT_TRUE(server->unload_module(*server->sink_module()));
    auto reported = losses.recv_timeout(kHearingLimit);
    ASSERT_TRUE(reported.has_value()) << server->log();
    EXPECT_EQ(*reported, system::SystemAudioUnavailable::failed(system::kStopped));
    EXPECT_EQ(source->capture(), Capture::MicOnly);
    // The system stream was not taken over to the microphone: the only
    // stream recording from it is the microphone's own.
    EXPECT_EQ(server->recorded_sources(), std::vector<std::string>{PulseServer::kMicrophone});

    // The microphone alone still records.
    auto speaker = server->feed_microphone(3.0, 440.0, kToneAmplitude);
    EXPECT_TRUE(hears_tone(rx)) << server->log();
    source->stop();
    EXPECT_TRUE(ends_after_stop(rx));
    EXPECT_FALSE(losses.try_recv().has_value());
}

TEST_P(PulseCaptureTest, OnlyTheStandInSinkLeftIsNoOutputDevice) {
    ASSERT_TRUE(server->unload_module(*server->sink_module()));
    // Both servers put their stand-in sink in place of the last one.
    ASSERT_TRUE(server->wait_for_defaults("auto_null", PulseServer::kMicrophone)) << server->log();
    auto system = system::open_platform_default();
    ASSERT_FALSE(system.has_value());
    EXPECT_EQ(system.error(), system::SystemAudioUnavailable::other(system::kNoOutputDevice));
}

TEST_P(PulseCaptureTest, AMonitorIsNeverTheMicrophone) {
    struct Case {
        const char* name;
        bool remove_microphone;
    };
    const Case cases[] = {
        // The server falls back to the sink's monitor as its default source.
        {"no microphone but a sink", true},
        {"the sink's monitor chosen as the default source", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a server of its own.
        server.reset();
        server.emplace(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
        const std::string monitor = std::string(PulseServer::kSink) + ".monitor";
        if (c.remove_microphone) {
            ASSERT_TRUE(server->unload_module(*server->microphone_module()));
        } else {
            ASSERT_TRUE(server->set_default_source(monitor));
        }
        ASSERT_TRUE(server->wait_for_defaults(PulseServer::kSink, monitor)) << server->log();

        auto mic = mic::MicSource::open_default();
        ASSERT_FALSE(mic.has_value());
        EXPECT_EQ(mic.error(), AppError(AppError::Kind::MicUnavailable, "no input device"));
        // The sink is still there for system audio.
        auto system = system::open_platform_default();
        EXPECT_TRUE(system.has_value()) << system.error().reason();
    }
}

TEST_P(PulseCaptureTest, MicrophoneFollowsTheServerOnlyToAnotherMicrophone) {
    struct Case {
        const char* name;
        // Whether another microphone is left when the one recorded goes.
        bool another_left;
    };
    const Case cases[] = {
        // The server moves the stream there and the capture goes on.
        {"another microphone left", true},
        // The server moves the stream to the sink's monitor, which is not a
        // microphone: the microphone input ends instead.
        {"only a monitor left", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.emplace(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
        std::optional<unsigned> recorded = server->microphone_module();
        if (c.another_left) {
            recorded = server->load_microphone("tolvarin_mic_two");
            ASSERT_TRUE(recorded.has_value()) << server->log();
            ASSERT_TRUE(server->set_default_source("tolvarin_mic_two"));
            ASSERT_TRUE(server->wait_for_defaults(PulseServer::kSink, "tolvarin_mic_two")) << server->log();
        }
        auto mic = mic::MicSource::open_default();
        ASSERT_TRUE(mic.has_value()) << mic.error().display();
        auto [tx, rx] = channel::bounded<Block>(64);
        ASSERT_TRUE(mic->start(std::move(tx)).has_value());

        ASSERT_TRUE(server->unload_module(*recorded));
        if (c.another_left) {
            auto speaker = server->feed_microphone(3.0, 440.0, kToneAmplitude);
            EXPECT_TRUE(hears_tone(rx)) << server->log();
        } else {
            // A tone in the sink must not reach the microphone input.
            test::TestChild player = server->play_tone(3.0, 440.0, kToneAmplitude);
            EXPECT_FALSE(hears_tone(rx)) << server->log();
            EXPECT_EQ(rx.try_recv().error(), channel::RecvError::Disconnected);
        }
        mic->stop();
        EXPECT_TRUE(ends_after_stop(rx));
    }
}

TEST_P(PulseCaptureTest, LostServerEndsTheMicrophoneInput) {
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

TEST(PulseCaptureWithoutServer, OpeningFailsWithTheServersWords) {
    // No server listens there, and none may be started for us.
    test::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/tolvarin/native");
    test::ScopedEnv autospawn("PULSE_CLIENTCONFIG", "/dev/null");

    auto mic = mic::MicSource::open_default();
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(mic.error(), AppError(AppError::Kind::MicUnavailable, "no input device"));

    auto system = system::open_platform_default();
    ASSERT_FALSE(system.has_value());
    EXPECT_EQ(system.error().kind(), system::SystemAudioUnavailable::Kind::Os);
    EXPECT_EQ(system.error().reason(), "PulseAudio error: Connection refused (code 6)");
}

}  // namespace
}  // namespace tolvarin::audio
