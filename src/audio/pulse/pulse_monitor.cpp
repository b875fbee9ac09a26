#include "audio/pulse/pulse_monitor.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <pulse/subscribe.h>

#include <utility>

namespace tolvarin::audio::pulse {
namespace {

using system::Outcome;
using system::SystemAudioUnavailable;

// Only the sink lookup takes the special name: servers resolve it there,
// while a stream connected to a special monitor name is not found on every
// server (PipeWire's session manager then destroys it).
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";
// The stand-in sink both servers make when no real output is left
// (module-always-sink, loaded on a stock desktop). Nobody listens to it:
// it counts as no output, so the capture neither starts on it nor follows
// it there, which would only hide that the output is gone.
constexpr std::string_view kStandInMonitor = "auto_null.monitor";
// A stream made for a move that is not ready in this time is made again:
// PipeWire's pulse server can leave a stream created while sinks come and
// go waiting for ever. After the last try the move counts as failed.
constexpr pa_usec_t kMoveLimit = 2 * PA_USEC_PER_SEC;
constexpr int kMoveAttempts = 3;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint8_t kChannels = 2;
constexpr unsigned kFragmentMs = 20;

std::unexpected<SystemAudioUnavailable> server_error(int code) {
    return std::unexpected(SystemAudioUnavailable::os(server_error_text(code), code));
}

std::unexpected<SystemAudioUnavailable> no_output_device() {
    return std::unexpected(SystemAudioUnavailable::other(system::kNoOutputDevice));
}

}  // namespace

std::string server_error_text(int code) {
    const char* words = pa_strerror(code);
    if (!words || !*words) return std::string(system::kServerError);
    return std::string(system::kServerError) + ": " + words;
}

PulseMonitorLayer::~PulseMonitorLayer() {
    if (!loop_) return;
    {
        PulseLoop::Lock lock(*loop_);
        loop_->on_state_change(nullptr);
        pa_context_set_subscribe_callback(loop_->context(), nullptr, nullptr);
        disarm_move_timer();
        if (lookup_) {
            if (pa_operation_get_state(lookup_) == PA_OPERATION_RUNNING) pa_operation_cancel(lookup_);
            pa_operation_unref(lookup_);
            lookup_ = nullptr;
        }
        stream_.reset();
        output_.reset();
    }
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
        case PA_CONTEXT_READY: {
            // Told of every change of the default sink and of sinks coming
            // and going, so the capture can follow the user's output.
            pa_context_set_subscribe_callback(loop_->context(), &on_event, this);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                  PA_SUBSCRIPTION_MASK_SINK);
            if (pa_operation* op = pa_context_subscribe(loop_->context(), mask, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            // A server without any sink has nothing to capture.
            look_up_default_sink();
            return;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            answer_prepare(server_error(loop_->error()));
            return;
        default:
            return;
    }
}

void PulseMonitorLayer::on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    auto* me = static_cast<PulseMonitorLayer*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A change of the default sink is a change of the server; a sink that
    // changes its own state or volume says nothing about which is default.
    const bool relevant = facility == PA_SUBSCRIPTION_EVENT_SERVER ||
                          (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
    if (relevant && !me->prepare_done_) me->look_up_default_sink();
}

void PulseMonitorLayer::look_up_default_sink() {
    if (lookup_) {
        look_again_ = true;
        return;
    }
    found_monitor_.clear();
    lookup_ = pa_context_get_sink_info_by_name(loop_->context(), kDefaultSink, &on_sink_info, this);
    if (!lookup_) on_default_sink({}, loop_->error());
}

void PulseMonitorLayer::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseMonitorLayer*>(self);
    if (eol == 0) {
        if (info && info->monitor_source_name && me->found_monitor_.empty() &&
            info->monitor_source_name != kStandInMonitor) {
            me->found_monitor_ = info->monitor_source_name;
        }
        return;
    }
    // The last call for this lookup.
    int error = eol < 0 ? me->loop_->error() : 0;
    if (error == PA_ERR_NOENTITY) error = 0;
    if (me->lookup_) {
        pa_operation_unref(me->lookup_);
        me->lookup_ = nullptr;
    }
    me->on_default_sink(std::exchange(me->found_monitor_, {}), error);
}

void PulseMonitorLayer::on_default_sink(std::string monitor, int error) {
    if (prepare_done_) {
        if (error != 0) {
            answer_prepare(server_error(error));
        } else if (monitor.empty()) {
            answer_prepare(no_output_device());
        } else {
            monitor_ = std::move(monitor);
            answer_prepare(Outcome{});
        }
    } else {
        if (error == 0) monitor_ = std::move(monitor);
        // A capture still starting is followed once it runs.
        if (output_ && !start_done_) {
            const bool can_move = error == 0 && !monitor_.empty() && monitor_ != recorded_;
            if (can_move && connect(monitor_)) {
                // The mixer fills the moment of the move with silence; the
                // recording goes on from the new output.
            } else if (stream_lost_ && error == 0) {
                // The session manager may not have chosen the next default
                // yet (PipeWire's does so in its own time): whether any sink
                // is left decides.
                look_for_other_sink();
                return;
            } else if (stream_lost_) {
                lose_capture();
            }
        }
    }
    finish_lookup();
}

void PulseMonitorLayer::finish_lookup() {
    if (look_again_) {
        look_again_ = false;
        look_up_default_sink();
    }
}

void PulseMonitorLayer::look_for_other_sink() {
    found_monitor_.clear();
    lookup_ = pa_context_get_sink_info_list(loop_->context(), &on_sink_list, this);
    if (!lookup_) on_other_sink({});
}

void PulseMonitorLayer::on_sink_list(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<PulseMonitorLayer*>(self);
    if (eol == 0) {
        if (info && info->monitor_source_name && me->found_monitor_.empty() &&
            me->recorded_ != info->monitor_source_name && info->monitor_source_name != kStandInMonitor) {
            me->found_monitor_ = info->monitor_source_name;
        }
        return;
    }
    if (me->lookup_) {
        pa_operation_unref(me->lookup_);
        me->lookup_ = nullptr;
    }
    me->on_other_sink(std::exchange(me->found_monitor_, {}));
}

void PulseMonitorLayer::on_other_sink(std::string monitor) {
    // Recording from any sink left beats stopping; once the session manager
    // settles the default, the server's change event moves the capture there.
    if (output_ && stream_lost_ && !start_done_) {
        if (monitor.empty() || !connect(monitor)) lose_capture();
    }
    finish_lookup();
}

void PulseMonitorLayer::lose_capture() {
    // No sink is left to follow.
    stream_lost_ = false;
    disarm_move_timer();
    std::shared_ptr<system::MonitorOutput> output = std::exchange(output_, nullptr);
    output->on_stopped_with_error();
}

Outcome PulseMonitorLayer::connect(const std::string& monitor) {
    PulseRecordStream::Handlers handlers;
    handlers.data = [output = output_](std::span<const std::byte> bytes, std::optional<CaptureTime> captured) {
        const system::AudioBufferView view{bytes.data(), bytes.size()};
        output->on_buffers(false, kChannels, bytes.size() / (kChannels * sizeof(float)), {&view, 1}, captured);
    };
    handlers.state = [this](pa_stream_state_t state) { on_stream_state(state); };

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, kChannels};
    std::unique_ptr<PulseRecordStream> stream =
        PulseRecordStream::create(*loop_, spec, kFragmentMs, std::move(handlers));
    if (!stream) return server_error(loop_->error());
    // When the output goes away the server would move the stream to its
    // default source, usually a microphone, and the recording would carry
    // the microphone twice; a stream that cannot move fails instead, and the
    // capture decides where to go.
    if (const int code = stream->connect(monitor.c_str(), /*corked=*/false, /*movable=*/false); code != 0) {
        return server_error(code);
    }
    // The stream of the earlier output goes only now, never from inside one
    // of its own callbacks: connect is called from the lookup's answer.
    stream_ = std::move(stream);
    if (monitor != recorded_) move_attempts_ = 0;
    recorded_ = monitor;
    stream_lost_ = false;
    // The first stream has the capture thread's limit for its start.
    if (!start_done_) arm_move_timer();
    return {};
}

void PulseMonitorLayer::arm_move_timer() {
    disarm_move_timer();
    move_timer_ = pa_context_rttime_new(loop_->context(), pa_rtclock_now() + kMoveLimit, &on_move_timeout, this);
}

void PulseMonitorLayer::disarm_move_timer() {
    if (!move_timer_) return;
    loop_->api()->time_free(move_timer_);
    move_timer_ = nullptr;
}

void PulseMonitorLayer::on_move_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* me = static_cast<PulseMonitorLayer*>(self);
    me->disarm_move_timer();
    if (!me->output_ || !me->stream_ || me->stream_->state() == PA_STREAM_READY) return;
    if (++me->move_attempts_ < kMoveAttempts && me->connect(me->recorded_)) return;
    // Whether the capture moves on or stops depends on what is left, as for
    // a stream that failed.
    me->stream_lost_ = true;
    me->look_up_default_sink();
}

void PulseMonitorLayer::on_stream_state(pa_stream_state_t state) {
    if (state == PA_STREAM_READY) {
        disarm_move_timer();
        move_attempts_ = 0;
        answer_start(Outcome{});
        // The default may have changed while the stream was connecting.
        if (output_ && monitor_ != recorded_) look_up_default_sink();
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        if (start_done_) {
            output_.reset();
            answer_start(server_error(loop_->error()));
        } else if (output_) {
            // Its sink went, or the server dropped it: whether the capture
            // moves on or stops depends on what is left.
            stream_lost_ = true;
            look_up_default_sink();
        }
    }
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
    PulseLoop::Lock lock(*loop_);
    // A capture that is already there is replaced.
    stream_.reset();
    output_.reset();
    if (loop_->state() != PA_CONTEXT_READY) {
        done(server_error(loop_->error()));
        return;
    }
    if (monitor_.empty()) {
        done(no_output_device());
        return;
    }
    output_ = std::move(output);
    start_done_ = std::move(done);
    if (Outcome connected = connect(monitor_); !connected) {
        output_.reset();
        answer_start(std::move(connected));
    }
}

void PulseMonitorLayer::stop(std::function<void()> done) {
    if (loop_) {
        PulseLoop::Lock lock(*loop_);
        // Destroying the stream detaches its handlers, so nothing reaches
        // the output afterwards.
        output_.reset();
        start_done_ = nullptr;
        stream_lost_ = false;
        disarm_move_timer();
        stream_.reset();
    }
    done();
}

}  // namespace tolvarin::audio::pulse
