#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "audio/audio_source.h"
#include "audio/system/monitor_layer.h"
#include "audio/system/system_audio_unavailable.h"
#include "core/sync/channel.h"

namespace tolvarin::audio::system {

// How long each side waits for the other. The server's answers are bounded
// tighter than the capture thread's replies, so a slow server shows as
// "timed out" from the thread rather than from the caller.
struct MonitorCaptureTimeouts {
    std::chrono::milliseconds ready{6000};       // open waits for the prepared capture
    std::chrono::milliseconds prepare{5000};     // the thread waits for the server to find the output
    std::chrono::milliseconds start_reply{6000}; // start waits for the thread's reply
    std::chrono::milliseconds start{5000};       // the thread waits for the capture to start
    std::chrono::milliseconds stop_reply{3000};  // stop waits for the thread's reply
    std::chrono::milliseconds stop{2000};        // the thread waits for the capture to stop

    static MonitorCaptureTimeouts defaults() { return {}; }
};

namespace detail {

struct StartCmd {
    BlockSender blocks;
    channel::Sender<Outcome> reply;
};
struct StopCmd {
    channel::Sender<std::monostate> reply;
};
using Cmd = std::variant<StartCmd, StopCmd>;

}  // namespace detail

// Captures the computer's sound output, folded to mono at 48 kHz. One
// capture thread owns the layer for the source's whole life; the caller
// talks to it through commands, and every wait for an answer is bounded.
class MonitorCaptureSource final : public AudioSource {
public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint16_t kChannels = 2;

    // Starts the capture thread, which prepares the capture without
    // starting it.
    static std::expected<MonitorCaptureSource, SystemAudioUnavailable> open(
        std::unique_ptr<MonitorLayer> layer, MonitorCaptureTimeouts timeouts = MonitorCaptureTimeouts::defaults());

    MonitorCaptureSource(MonitorCaptureSource&& other) noexcept;
    MonitorCaptureSource& operator=(MonitorCaptureSource&&) = delete;
    ~MonitorCaptureSource() override { shutdown(); }

    AudioFormat format() const override { return {kSampleRate, 1}; }
    Result<void> start(BlockSender sender) override;
    void stop() override { shutdown(); }

    // Stops a started capture and ends the capture thread; `start` is
    // refused afterwards.
    void shutdown();

private:
    MonitorCaptureSource(std::thread thread, channel::Sender<detail::Cmd> commands, MonitorCaptureTimeouts timeouts)
        : thread_(std::move(thread)), commands_(std::move(commands)), timeouts_(timeouts) {}

    std::optional<std::thread> thread_;
    std::optional<channel::Sender<detail::Cmd>> commands_;
    bool started_ = false;
    MonitorCaptureTimeouts timeouts_;
};

}  // namespace tolvarin::audio::system
