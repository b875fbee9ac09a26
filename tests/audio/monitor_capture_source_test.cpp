/*
 * Checks how a MonitorCaptureSource opens, starts, delivers blocks and stops, with a fake layer
 * standing in for the sound server. The test and the layer share one FakeMonitorControl: the test
 * sets the replies on it, opens a source, pushes buffers through it and reads its counters
 * afterwards. Blocks come out of a bounded channel whose sender is moved into start, so the
 * receiver sees a disconnect once the capture lets go of it.
 */
#include "audio/system/monitor_capture_source.h"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_monitor_layer.h"

namespace tolvarin::audio::system {
namespace {

using namespace std::chrono_literals;
using test::FakeMonitorControl;
using Reply = FakeMonitorControl::Reply;

// Upper limit for things that should happen; a receive returns as soon as a block or the
// disconnect arrives, so passing tests do not wait this long.
constexpr auto kGenerous = 10s;

// Short enough that waiting for a silent server keeps the test quick.
MonitorCaptureTimeouts quick() {
    MonitorCaptureTimeouts t = MonitorCaptureTimeouts::defaults();
    // With a silent server this limit runs out well before ready (100 ms against 2 s), so the two
    // timeouts can be tested apart.
    t.prepare = 100ms;
    t.ready = 2s;
    t.start = 100ms;
    t.start_reply = 2s;
    return t;
}

// True only for a disconnect: a block still queued or a timeout gives false, so blocks sent
// earlier must be read first.
bool ended(BlockReceiver& rx) {
    auto next = rx.recv_timeout(kGenerous);
    return !next && next.error() == channel::RecvError::Disconnected;
}

class MonitorCaptureSourceTest : public ::testing::Test {
protected:
    std::expected<MonitorCaptureSource, SystemAudioUnavailable> open(MonitorCaptureTimeouts t = quick()) {
        return MonitorCaptureSource::open(std::make_unique<test::FakeMonitorLayer>(control), t);
    }

    MonitorCaptureSource open_ok() {
        auto source = open();
        EXPECT_TRUE(source.has_value());
        return std::move(*source);
    }

    // The channels share one buffer, so there is a single view and the frame count is half the
    // samples: four floats make two frames.
    bool deliver_stereo(const std::vector<float>& interleaved) {
        const AudioBufferView view{interleaved.data(), interleaved.size() * sizeof(float)};
        return control->deliver(false, 2, interleaved.size() / 2, {&view, 1});
    }

    // Held here as well as given to the layer, so the counters can still be read after the layer
    // is destroyed. A test that replaces it must do so before opening a source.
    std::shared_ptr<FakeMonitorControl> control = std::make_shared<FakeMonitorControl>();
};

TEST_F(MonitorCaptureSourceTest, OpenFailuresComeBackAndReleaseTheLayer) {
    struct Case {
        const char* name;
        Reply reply;
        // Handed to the fake in every row, but the silent rows expect kTimedOut instead of it.
        SystemAudioUnavailable error;
        MonitorCaptureTimeouts timeouts;
        SystemAudioUnavailable expected;
    };
    // Turns the limits round: ready ends at 50 ms while prepare would go on to 500 ms, so here it
    // is the wait for the thread that gives up.
    MonitorCaptureTimeouts impatient = quick();
    impatient.prepare = 500ms;
    impatient.ready = 50ms;
    const Case cases[] = {
        {"no output device", Reply::Error, SystemAudioUnavailable::other(kNoOutputDevice), quick(),
         SystemAudioUnavailable::other(kNoOutputDevice)},
        {"server error", Reply::Error, SystemAudioUnavailable::os(kServerError, 6), quick(),
         SystemAudioUnavailable::os(kServerError, 6)},
        {"server never answers", Reply::Silent, SystemAudioUnavailable::other(""), quick(),
         SystemAudioUnavailable::failed(kTimedOut)},
        {"capture thread not ready in time", Reply::Silent, SystemAudioUnavailable::other(""), impatient,
         SystemAudioUnavailable::failed(kTimedOut)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh control for each case, so destroyed() cannot still be true from the case before.
        control = std::make_shared<FakeMonitorControl>();
        control->prepare_reply = c.reply;
        control->prepare_error = c.error;
        auto source = open(c.timeouts);
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(), c.expected);
        // open waits for the capture thread, which releases the layer.
        EXPECT_TRUE(control->destroyed());
    }
}

TEST_F(MonitorCaptureSourceTest, DeliversFoldedBlocksAndEndsOnStop) {
    MonitorCaptureSource source = open_ok();
    EXPECT_EQ(source.format(), (AudioFormat{48000, 1}));
    EXPECT_EQ(source.capture(), Capture::MicOnly);
    auto [tx, rx] = channel::bounded<Block>(8);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());

    ASSERT_TRUE(deliver_stereo({0.5f, -0.5f, 0.25f, 0.75f}));
    // Each frame folds to the mean of its channels: (0.5 - 0.5) / 2 = 0 and (0.25 + 0.75) / 2 =
    // 0.5.
    EXPECT_EQ(rx.recv_timeout(kGenerous), (Block{0.0f, 0.5f}));
    // A malformed list is dropped; the capture goes on.
    const std::vector<float> three{0.1f, 0.2f, 0.3f};
    // Two frames of two channels need four samples and this view holds three. deliver still
    // returns true, so its result does not tell whether a block was queued; the next receive does,
    // by giving 0.5 from the good buffer.
    const AudioBufferView odd{three.data(), three.size() * sizeof(float)};
    ASSERT_TRUE(control->deliver(false, 2, 2, {&odd, 1}));
    ASSERT_TRUE(deliver_stereo({1.0f, 0.0f}));
    EXPECT_EQ(rx.recv_timeout(kGenerous), (Block{0.5f}));

    source.stop();
    EXPECT_EQ(control->stops(), 1);
    // Checked without waiting, so stop must not return before the layer has been released.
    EXPECT_TRUE(control->destroyed());
    EXPECT_TRUE(ended(rx));
}

TEST_F(MonitorCaptureSourceTest, FullChannelDropsBlocks) {
    MonitorCaptureSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(1);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    ASSERT_TRUE(deliver_stereo({0.5f, 0.5f}));
    // The single slot is still taken, so this block is lost and the older one stays. deliver
    // returns true all the same: a full channel does not end the capture.
    ASSERT_TRUE(deliver_stereo({0.25f, 0.25f}));
    EXPECT_EQ(rx.try_recv(), Block{0.5f});
    EXPECT_EQ(rx.try_recv().error(), channel::RecvError::Empty);
    ASSERT_TRUE(deliver_stereo({0.125f, 0.125f}));
    EXPECT_EQ(rx.try_recv(), Block{0.125f});
}

TEST_F(MonitorCaptureSourceTest, FailedStartGivesTheWarningAndEndsTheChannel) {
    struct Case {
        const char* name;
        Reply reply;
        SystemAudioUnavailable error;
        AppError expected;
    };
    const Case cases[] = {
        {"server refuses", Reply::Error, SystemAudioUnavailable::os(kServerError, 6),
         SystemAudioUnavailable::os(kServerError, 6).to_app_error()},
        {"permission refused", Reply::Error, SystemAudioUnavailable::permission_denied(),
         AppError(AppError::Kind::SystemAudioDenied)},
        {"server never answers", Reply::Silent, SystemAudioUnavailable::other(""),
         SystemAudioUnavailable::failed(kTimedOut).to_app_error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control = std::make_shared<FakeMonitorControl>();
        // Only the start reply changes; prepare keeps its default, so open succeeds and the
        // failure comes from start.
        control->start_reply = c.reply;
        control->start_error = c.error;
        MonitorCaptureSource source = open_ok();
        auto [tx, rx] = channel::bounded<Block>(8);
        auto started = source.start(std::move(tx));
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), c.expected);
        EXPECT_TRUE(ended(rx));
        // The half-started capture was stopped again.
        EXPECT_EQ(control->stops(), 1);
    }
}

TEST_F(MonitorCaptureSourceTest, StoppingWithAnErrorEndsTheInputAndStopStillWorks) {
    MonitorCaptureSource source = open_ok();
    auto [tx, rx] = channel::bounded<Block>(8);
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    // The channel has to end by itself here, before stop is called; stop then still has to release
    // the layer.
    ASSERT_TRUE(control->stop_with_error());
    EXPECT_TRUE(ended(rx));
    source.stop();
    EXPECT_TRUE(control->destroyed());
}

TEST_F(MonitorCaptureSourceTest, StopWithoutStartEndsTheThreadWithoutStoppingACapture) {
    MonitorCaptureSource source = open_ok();
    source.stop();
    EXPECT_EQ(control->starts(), 0);
    EXPECT_EQ(control->stops(), 0);
    EXPECT_TRUE(control->destroyed());
    // A second stop must return quietly, with the thread already gone.
    source.stop();
}

TEST_F(MonitorCaptureSourceTest, StartAfterStopIsRefused) {
    MonitorCaptureSource source = open_ok();
    source.stop();
    auto [tx, rx] = channel::bounded<Block>(8);
    auto started = source.start(std::move(tx));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), AppError(AppError::Kind::MicUnavailable, "source already stopped"));
    // The sender was moved into the refused start, which must drop it, or a reader would wait for
    // blocks that never come.
    EXPECT_TRUE(ended(rx));
}

TEST_F(MonitorCaptureSourceTest, DestroyingAStartedSourceStopsTheCapture) {
    // Made outside the inner scope so that the receiver outlives the source and can see the
    // channel end.
    auto [tx, rx] = channel::bounded<Block>(8);
    {
        MonitorCaptureSource source = open_ok();
        ASSERT_TRUE(source.start(std::move(tx)).has_value());
    }
    EXPECT_EQ(control->stops(), 1);
    EXPECT_TRUE(control->destroyed());
    EXPECT_TRUE(ended(rx));
}

}  // namespace
}  // namespace tolvarin::audio::system
