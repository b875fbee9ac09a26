#pragma once

#include <pulse/stream.h>

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "audio/audio_source.h"
#include "audio/pulse/pulse_loop.h"

namespace tolvarin::audio::pulse {

// A record stream of a PulseLoop's context. Its handlers run on the loop's
// thread with the loop's lock held; none runs after the stream is destroyed.
// Every member needs the loop's lock, except the destructor, which takes it.
class PulseRecordStream {
public:
    struct Handlers {
        // Each fragment of captured frames, interleaved, in the stream's
        // sample format, valid only during the call; with when its first
        // frame reached the server, once frames have arrived.
        std::function<void(std::span<const std::byte>, std::optional<CaptureTime>)> data;
        // Every state change, after the loop's waiters are signalled.
        std::function<void(pa_stream_state_t)> state;
        // The server moved the stream to another device, given by its
        // index.
        std::function<void(std::uint32_t)> moved;
        std::function<void()> overflow;
    };

    // Creates a stream in the given format. Fragments of about `fragment_ms`
    // are asked for, so blocks arrive at a steady pace rather than in the
    // server's default of large chunks. Nothing when it cannot be created.
    static std::unique_ptr<PulseRecordStream> create(PulseLoop& loop, const pa_sample_spec& spec,
                                                     unsigned fragment_ms, Handlers handlers);

    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Begins connecting to the named source (the default source without a
    // name). A movable stream follows the server when it reroutes it; one
    // that is not fails when its source goes away. 0, or the error code when
    // it failed at once.
    int connect(const char* source, bool corked, bool movable);
    pa_stream_state_t state() const { return pa_stream_get_state(stream_); }

    // Uncorks and waits, without a time limit, for the server's answer.
    bool resume_and_wait();

private:
    PulseRecordStream(PulseLoop& loop, Handlers handlers) : loop_(loop), handlers_(std::move(handlers)) {}

    static void on_state(pa_stream* stream, void* self);
    static void on_read(pa_stream* stream, std::size_t bytes, void* self);
    static void on_moved(pa_stream* stream, void* self);
    static void on_overflow(pa_stream* stream, void* self);
    static void on_success(pa_stream* stream, int success, void* self);
    // The stream's frames follow each other at its rate, so the capture
    // time of each is that of the first plus its index. The first one's is
    // reckoned from when the frames arrive, never before they reached the
    // server. The server's timing reports are not used: right after a
    // start they can be stale by hundreds of milliseconds, and a busy
    // server reports device latencies that swing by as much.
    void observe_arrival(CaptureTime now);
    // When the next frame to be read reached the server: for a microphone,
    // when the server read it from the device; for a monitor, when the
    // sink mixed it for the device.
    std::optional<CaptureTime> next_frame_captured() const;
    std::chrono::microseconds bytes_to_time(std::uint64_t bytes) const;

    // How fast the estimate may move later: 1 ms per second of sound.
    static constexpr int kCreep = 1000;

    PulseLoop& loop_;
    Handlers handlers_;
    pa_sample_spec spec_{};
    unsigned fragment_ms_ = 0;
    pa_stream* stream_ = nullptr;
    // Bytes taken from the stream since it was connected, holes included:
    // the server's index of the next frame.
    std::uint64_t consumed_ = 0;
    // Bytes received by the last arrival seen.
    std::uint64_t observed_ = 0;
    // When the stream's first frame was captured, as far as the arrivals
    // tell.
    std::optional<CaptureTime> first_frame_;
    // The answer of a cork request: -1 while it is pending.
    int success_ = -1;
};

constexpr bool is_final(pa_stream_state_t state) {
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace tolvarin::audio::pulse
