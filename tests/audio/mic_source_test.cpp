/*
 * Checks the life of a MicSource against a fake input device: opening picks a configuration, start
 * builds and plays a stream that feeds mono blocks into a bounded channel, and stop or destruction
 * ends it. The tests act as the device through a shared control, delivering bytes and raising
 * errors, and watch the receiving end. A disconnected channel is the sign that the source has let
 * go of its sender.
 */
#include "audio/mic/mic_source.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_input_device.h"

namespace tolvarin::audio::mic {
namespace {

using namespace std::chrono_literals;
using test::FakeInputControl;
using test::FakeInputHost;

// An upper bound for waits, not an expected delay: a receive returns as soon as a block or the
// disconnect arrives, so only a failing test takes this long.
constexpr auto kGenerous = 10s;

std::vector<std::byte> f32_bytes(std::vector<float> samples) {
    std::vector<std::byte> out(samples.size() * sizeof(float));
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// True only on a disconnect. A timeout gives false, and so does a block still queued, which this
// call takes out of the channel; read the expected blocks first.
bool ended(BlockReceiver& rx) {
    auto next = rx.recv_timeout(kGenerous);
    return !next && next.error() == channel::RecvError::Disconnected;
}

class MicSourceTest : public ::testing::Test {
protected:
    // The host is gone when this returns, so the source has to work without it. Set up the control
    // before calling, since the configuration is chosen here.
    Result<MicSource> open() {
        FakeInputHost host(control);
        return MicSource::open_default(host);
    }

    MicSource open_ok() {
        auto source = open();
        EXPECT_TRUE(source.has_value());
        return std::move(*source);
    }

    // Shared with the host, so a test can still ask about streams after the source is destroyed.
    std::shared_ptr<FakeInputControl> control = std::make_shared<FakeInputControl>();
};

TEST_F(MicSourceTest, OpenFailsWithoutAUsableDevice) {
    using F = DeviceSampleFormat;
    struct Case {
        const char* name;
        bool has_device;
        // nullopt makes the query itself fail, while an empty list is a successful query that
        // offers nothing; the two give different messages.
        std::optional<std::vector<DeviceConfigRange>> ranges;
        const char* message;
    };
    const Case cases[] = {
        {"no default device", false, std::vector<DeviceConfigRange>{}, "no input device"},
        {"configurations unreadable", true, std::nullopt, "cannot query input configs"},
        {"only integer formats we cannot read", true,
         std::vector<DeviceConfigRange>{{8000, 48000, 2, F::I24}, {8000, 48000, 2, F::I32}},
         "no usable input configuration"},
        {"only rates above 96 kHz", true, std::vector<DeviceConfigRange>{{100000, 192000, 2, F::F32}},
         "no usable input configuration"},
        {"no configurations at all", true, std::vector<DeviceConfigRange>{}, "no usable input configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->has_device = c.has_device;
        control->ranges = c.ranges;
        auto source = open();
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(), AppError(AppError::Kind::MicUnavailable, c.message));
    }
}

TEST_F(MicSourceTest, OpenChoosesTheConfigurationAndDeliversMono) {
    // The first range is passed over because I32 cannot be read. The second gives a config with
    // the device's 2 channels, while format() reports 1, since blocks are folded to mono before
    // they are sent.
    control->ranges = std::vector<DeviceConfigRange>{{8000, 22050, 1, DeviceSampleFormat::I32},
                                                     {44100, 44100, 2, DeviceSampleFormat::I16}};
    MicSource source = open_ok();
    EXPECT_EQ(source.format(), (AudioFormat{44100, 1}));
    EXPECT_EQ(source.config(), (MicConfig{44100, 2, MicFormat::I16}));
    // Opening chooses; only a start builds a stream.
    EXPECT_EQ(control->builds(), 0);
}

TEST_F(MicSourceTest, DeliversConvertedBlocksUntilStopped) {
    control->ranges = std::vector<DeviceConfigRange>{{48000, 48000, 2, DeviceSampleFormat::I16}};
    MicSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(8);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    EXPECT_EQ(control->last_config(), (MicConfig{48000, 2, MicFormat::I16}));

    // Two stereo frames: 16384 and -16384 cancel to 0, and twice 32767 averages to 32767 / 32768.
    const std::int16_t frames[] = {16384, -16384, 32767, 32767};
    ASSERT_TRUE(control->deliver(MicFormat::I16, std::as_bytes(std::span(frames))));
    auto block = rx.recv_timeout(kGenerous);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, (Block{0.0f, 0.999969482421875f}));

    // Once stop returns, the stream must be gone already, hence the check without a wait. The
    // second stop below has to be harmless.
    source.stop();
    EXPECT_EQ(control->live_streams(), 0);
    EXPECT_TRUE(ended(rx));
    source.stop();
}

TEST_F(MicSourceTest, StartFailuresReportTheStepAndDropTheSender) {
    struct Case {
        const char* name;
        bool build_fails;
        bool play_fails;
        bool build_throws;
        const char* message;
    };
    // The last row throws while the stream is being built: start must then return an error instead
    // of waiting for an answer that never comes.
    const Case cases[] = {
        {"stream cannot be built", true, false, false, "cannot open the microphone"},
        {"stream cannot be started", false, true, false, "cannot start the microphone"},
        {"capture thread ends without an answer", false, false, true, "microphone thread failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sets all three flags, because the control is shared and would otherwise keep
        // the previous row's failure.
        control->build_fails = c.build_fails;
        control->play_fails = c.play_fails;
        control->build_throws = c.build_throws;
        MicSource source = open_ok();
        auto [tx, rx] = channel::bounded<Block>(8);
        auto started = source.start(std::move(tx));
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), AppError(AppError::Kind::MicUnavailable, c.message));
        // In the play failure the stream had been built, so it has to be destroyed again before
        // start returns.
        EXPECT_EQ(control->live_streams(), 0);
        EXPECT_TRUE(ended(rx));
        // Still idle: stopping does nothing.
        source.stop();
    }
}

TEST_F(MicSourceTest, SecondStartIsRefusedAndTheFirstCaptureGoesOn) {
    MicSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(8);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    auto [tx2, rx2] = channel::bounded<Block>(8);
    auto again = source.start(std::move(tx2));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), AppError(AppError::Kind::MicUnavailable, "source already started"));
    // The refused sender is dropped, so a reader of the second channel sees its end instead of
    // waiting.
    EXPECT_TRUE(ended(rx2));
    EXPECT_EQ(control->builds(), 1);

    ASSERT_TRUE(control->deliver(MicFormat::F32, f32_bytes({0.5f, 0.5f})));
    EXPECT_TRUE(rx.recv_timeout(kGenerous).has_value());
    source.stop();
}

TEST_F(MicSourceTest, FullChannelDropsBlocksAndLaterOnesStillArrive) {
    MicSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(1);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    // With room for one block, 0.1 is queued and 0.2 and 0.3 are dropped: the oldest stays and the
    // device callback does not wait for the reader. Each delivery is one stereo frame of equal
    // samples, so its mean is exactly v.
    for (float v : {0.1f, 0.2f, 0.3f}) ASSERT_TRUE(control->deliver(MicFormat::F32, f32_bytes({v, v})));
    // Reading without a wait relies on the block being queued by the time deliver returns.
    EXPECT_EQ(rx.try_recv(), Block{0.1f});
    EXPECT_EQ(rx.try_recv().error(), channel::RecvError::Empty);

    ASSERT_TRUE(control->deliver(MicFormat::F32, f32_bytes({0.4f, 0.4f})));
    EXPECT_EQ(rx.try_recv(), Block{0.4f});
    source.stop();
}

TEST_F(MicSourceTest, OnlyAFatalDeviceErrorEndsTheInput) {
    MicSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(8);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());

    // These kinds leave the capture running, as the block delivered afterwards shows.
    for (StreamErrorKind kind : {StreamErrorKind::RouteChanged, StreamErrorKind::RealtimeDenied, StreamErrorKind::Xrun}) {
        ASSERT_TRUE(control->raise(kind));
    }
    ASSERT_TRUE(control->deliver(MicFormat::F32, f32_bytes({0.5f, 0.5f})));
    EXPECT_EQ(rx.recv_timeout(kGenerous), Block{0.5f});

    // A lost device closes the channel at once, so the reader learns of it without anyone calling
    // stop.
    ASSERT_TRUE(control->raise(StreamErrorKind::DeviceLost));
    EXPECT_TRUE(ended(rx));
    // The stream lives on until stop, which still ends the thread cleanly.
    EXPECT_EQ(control->live_streams(), 1);
    source.stop();
    EXPECT_EQ(control->live_streams(), 0);
}

TEST_F(MicSourceTest, StartsAgainWithANewStreamAfterStop) {
    MicSource source = open_ok();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each round needs a new channel, because start takes the sender and stop drops it.
        auto [tx, rx] = channel::bounded<Block>(8);
        ASSERT_TRUE(source.start(std::move(tx)).has_value());
        ASSERT_TRUE(control->deliver(MicFormat::F32, f32_bytes({0.25f, 0.25f})));
        EXPECT_EQ(rx.recv_timeout(kGenerous), Block{0.25f});
        source.stop();
        EXPECT_TRUE(ended(rx));
    }
    EXPECT_EQ(control->builds(), 2);
}

TEST_F(MicSourceTest, DestroyingACapturingSourceEndsItsCapture) {
    // Declared outside the inner scope so that the receiver outlives the source and can see the
    // channel end.
    auto [tx, rx] = channel::bounded<Block>(8);
    {
        MicSource source = open_ok();
        ASSERT_TRUE(source.start(std::move(tx)).has_value());
    }
    // Waits, so the stream need not be gone at the very moment the destructor returns.
    EXPECT_TRUE(control->wait_for_no_stream(kGenerous));
    EXPECT_TRUE(ended(rx));
}

}  // namespace
}  // namespace tolvarin::audio::mic
