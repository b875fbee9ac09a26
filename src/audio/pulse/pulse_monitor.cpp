#include "audio/pulse/pulse_monitor.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

#include <utility>

namespace tolvarin::audio::pulse {
namespace {

using system::Outcome;
using system::SystemAudioUnavailable;

constexpr const char* kDefaultSink = "@DEFAULT_SINK@";
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";
constexpr std::uint32_t kRate = 48000;
constexpr std::uint8_t kChannels = 2;
constexpr unsigned kFragmentMs = 20;

std::unexpected<SystemAudioUnavailable> server_error(int code) {
    return std::unexpected(SystemAudioUnavailable::os(system::kServerError, code));
}

}  // namespace

PulseMonitorLayer::~PulseMonitorLayer() {
    if (!loop_) return;
    {
        PulseLoop::Lock lock(*loop_);
        loop_->on_state_change(nullptr);
        if (lookup_) {
            if (pa_operation_get_state(lookup_) == PA_OPERATION_RUNNING) pa_operation_cancel(lookup_);
            pa_operation_unref(lookup_);
            lookup_ = nullptr;
        }
    }
    stream_.reset();
    loop_.reset();
}

void PulseMonitorLayer::prepare(system::Answer done) {
    loop_ = PulseLoop::start(kSystemAudioClient);
    if (!loop_) {
        done(server_error(PA_ERR_INTERNAL));
        return;
    }
    PulseLoop::Lock lock(*loop_);
    if (loop_->connect_error() != 0) {
        done(server_error(loop_->connect_error()));
        return;
    }
    prepare_done_ = std::move(done);
    loop_->on_state_change([this] { check_connection(); });
    // The connection may have settled before the observer was in place.
    check_connection();
}

void PulseMonitorLayer::check_connection() {
    if (!prepare_done_ || lookup_) return;
    switch (loop_->state()) {
        case PA_CONTEXT_READY:
            // A server without any sink has nothing to capture.
            lookup_ = pa_context_get_sink_info_by_name(loop_->context(), kDefaultSink, &on_sink_info, this);
            if (!lookup_) answer_prepare(server_error(loop_->error()));
            return;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            answer_prepare(server_error(loop_->error()));
            return;
        default:
            return;
    }
}

void PulseMonitorLayer::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseMonitorLayer*>(self);
    if (eol < 0) {
        const int code = me->loop_->error();
        if (code == PA_ERR_NOENTITY) {
            me->answer_prepare(std::unexpected(SystemAudioUnavailable::other(system::kNoOutputDevice)));
        } else {
            me->answer_prepare(server_error(code));
        }
        return;
    }
    if (info) {
        me->answer_prepare(Outcome{});
        return;
    }
    me->answer_prepare(std::unexpected(SystemAudioUnavailable::other(system::kNoOutputDevice)));
}

void PulseMonitorLayer::answer_prepare(Outcome outcome) {
    if (!prepare_done_) return;
    system::Answer done = std::exchange(prepare_done_, nullptr);
    done(std::move(outcome));
}

void PulseMonitorLayer::answer_start(Outcome outcome) {
    if (!start_done_) return;
    system::Answer done = std::exchange(start_done_, nullptr);
    done(std::move(outcome));
}

void PulseMonitorLayer::start(std::shared_ptr<system::MonitorOutput> output, system::Answer done) {
    if (!loop_) {
        done(server_error(PA_ERR_BADSTATE));
        return;
    }
    // A capture that is already there is replaced.
    stream_.reset();
    PulseLoop::Lock lock(*loop_);
    if (loop_->state() != PA_CONTEXT_READY) {
        done(server_error(loop_->error()));
        return;
    }

    PulseRecordStream::Handlers handlers;
    handlers.data = [output](std::span<const std::byte> bytes) {
        const system::AudioBufferView view{bytes.data(), bytes.size()};
        output->on_buffers(false, kChannels, bytes.size() / (kChannels * sizeof(float)), {&view, 1});
    };
    handlers.state = [this, output, recording = false](pa_stream_state_t state) mutable {
        if (state == PA_STREAM_READY) {
            recording = true;
            answer_start(Outcome{});
        } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (recording) {
                recording = false;
                output->on_stopped_with_error();
            } else {
                answer_start(server_error(loop_->error()));
            }
        }
    };

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, kChannels};
    std::unique_ptr<PulseRecordStream> stream =
        PulseRecordStream::create(*loop_, spec, kFragmentMs, std::move(handlers));
    if (!stream) {
        done(server_error(loop_->error()));
        return;
    }
    start_done_ = std::move(done);
    // When the output goes away the server would move the stream to its
    // default source, usually a microphone, and the recording would carry
    // the microphone twice; a stream that cannot move fails instead.
    if (const int code = stream->connect(kDefaultMonitor, /*corked=*/false, /*movable=*/false); code != 0) {
        answer_start(server_error(code));
        return;
    }
    stream_ = std::move(stream);
}

void PulseMonitorLayer::stop(std::function<void()> done) {
    // Destroying the stream detaches its handlers under the loop's lock, so
    // nothing reaches the output afterwards.
    stream_.reset();
    if (loop_) {
        PulseLoop::Lock lock(*loop_);
        start_done_ = nullptr;
    }
    done();
}

}  // namespace tolvarin::audio::pulse
