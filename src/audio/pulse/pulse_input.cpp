#include "audio/pulse/pulse_input.h"

#include <pulse/introspect.h>
#include <pulse/sample.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/pulse/pulse_loop.h"
#include "audio/pulse/pulse_record_stream.h"

namespace tolvarin::audio::pulse {
namespace {

// Short fragments keep the blocks small, as a device's own buffers would be.
constexpr unsigned kFragmentMs = 20;

struct SourceFacts {
    PulseLoop* loop = nullptr;
    bool found = false;
    std::string name;
    std::uint8_t channels = 0;
    bool monitor = false;
};

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* facts = static_cast<SourceFacts*>(userdata);
    if (eol == 0 && info && !facts->found) {
        facts->found = true;
        facts->name = info->name;
        facts->channels = info->sample_spec.channels;
        facts->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    // The waiter checks the operation's state, which is done after the
    // last call.
    facts->loop->signal();
}

// Runs an operation to its end, without a time limit. A context that fails
// meanwhile cancels it, which ends the wait too.
void finish(PulseLoop& loop, pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) loop.wait();
    pa_operation_unref(op);
}

// Tells a microphone stream that the server moved onto a monitor that it has
// lost its device: a monitor is the computer's own sound, and recording it
// as the microphone would put the system sound into the recording twice.
// Lives as long as the stream's handlers; the loop outlives it.
class MonitorGuard {
public:
    MonitorGuard(PulseLoop& loop, mic::ErrorHandler on_error) : loop_(loop), on_error_(std::move(on_error)) {}
    ~MonitorGuard() {
        PulseLoop::Lock lock(loop_);
        drop();
    }
    MonitorGuard(const MonitorGuard&) = delete;
    MonitorGuard& operator=(const MonitorGuard&) = delete;

    // With the loop's lock held. Only the latest move counts.
    void check(std::uint32_t source_index) {
        drop();
        lookup_ = pa_context_get_source_info_by_index(loop_.context(), source_index, &on_info, this);
    }

private:
    static void on_info(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* me = static_cast<MonitorGuard*>(self);
        if (eol == 0) {
            if (info && info->monitor_of_sink != PA_INVALID_INDEX) me->on_error_(mic::StreamErrorKind::DeviceLost);
            return;
        }
        if (me->lookup_) {
            pa_operation_unref(me->lookup_);
            me->lookup_ = nullptr;
        }
    }

    void drop() {
        if (!lookup_) return;
        pa_operation_cancel(lookup_);
        pa_operation_unref(lookup_);
        lookup_ = nullptr;
    }

    PulseLoop& loop_;
    mic::ErrorHandler on_error_;
    pa_operation* lookup_ = nullptr;
};

class PulseInputStream final : public mic::InputStream {
public:
    PulseInputStream(std::unique_ptr<PulseLoop> loop, std::unique_ptr<PulseRecordStream> stream)
        : loop_(std::move(loop)), stream_(std::move(stream)) {}

    bool play() override {
        PulseLoop::Lock lock(*loop_);
        return stream_->resume_and_wait();
    }

private:
    // Declared in this order so the stream goes before its loop.
    std::unique_ptr<PulseLoop> loop_;
    std::unique_ptr<PulseRecordStream> stream_;
};

class PulseInputDevice final : public mic::InputDevice {
public:
    // `connection`: the connection the device was found on, kept for the
    // first stream so a start does not connect to the server twice.
    PulseInputDevice(std::string source, std::uint16_t channels, std::unique_ptr<PulseLoop> connection)
        : source_(std::move(source)), channels_(channels), connection_(std::move(connection)) {}

    std::optional<std::vector<mic::DeviceConfigRange>> supported_input_configs() const override {
        return std::vector<mic::DeviceConfigRange>{{1, PA_RATE_MAX, channels_, mic::DeviceSampleFormat::F32}};
    }

    std::unique_ptr<mic::InputStream> build_input_stream(const mic::MicConfig& config, mic::DataHandler on_data,
                                                         mic::ErrorHandler on_error) override {
        if (config.format != mic::MicFormat::F32) return nullptr;
        std::unique_ptr<PulseLoop> loop = std::move(connection_);
        // A connection the server dropped since the lookup is made afresh.
        if (loop && !is_ready(*loop)) loop.reset();
        if (!loop) loop = PulseLoop::start(kMicrophoneClient);
        if (!loop) return nullptr;
        PulseLoop::Lock lock(*loop);
        if (loop->wait_connected() != 0) return nullptr;

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec)) return nullptr;
        PulseRecordStream::Handlers handlers;
        handlers.data = [on_data](std::span<const std::byte> bytes, std::optional<CaptureTime> captured) {
            on_data({mic::MicFormat::F32, bytes, captured});
        };
        // Only a stream that was recording can be lost; a failure before
        // that is the build's own failure.
        handlers.state = [on_error, recording = false](pa_stream_state_t state) mutable {
            if (state == PA_STREAM_READY) recording = true;
            if (recording && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
                recording = false;
                on_error(mic::StreamErrorKind::DeviceLost);
            }
        };
        auto guard = std::make_shared<MonitorGuard>(*loop, on_error);
        handlers.moved = [on_error, guard](std::uint32_t source_index) {
            on_error(mic::StreamErrorKind::RouteChanged);
            guard->check(source_index);
        };
        handlers.overflow = [on_error] { on_error(mic::StreamErrorKind::Xrun); };

        std::unique_ptr<PulseRecordStream> stream =
            PulseRecordStream::create(*loop, spec, kFragmentMs, std::move(handlers));
        if (!stream) return nullptr;
        // A microphone that goes away is replaced by the server's next
        // choice; the capture goes on, unless that choice is a monitor.
        if (stream->connect(source_.c_str(), /*corked=*/true, /*movable=*/true) != 0) return nullptr;
        while (!is_final(stream->state())) loop->wait();
        if (stream->state() != PA_STREAM_READY) return nullptr;
        return std::make_unique<PulseInputStream>(std::move(loop), std::move(stream));
    }

private:
    static bool is_ready(PulseLoop& loop) {
        PulseLoop::Lock lock(loop);
        return loop.state() == PA_CONTEXT_READY;
    }

    std::string source_;
    std::uint16_t channels_;
    std::unique_ptr<PulseLoop> connection_;
};

}  // namespace

std::shared_ptr<mic::InputDevice> PulseInputHost::default_input_device() {
    std::unique_ptr<PulseLoop> loop = PulseLoop::start(kMicrophoneClient);
    if (!loop) return nullptr;
    SourceFacts facts;
    facts.loop = loop.get();
    {
        PulseLoop::Lock lock(*loop);
        if (loop->wait_connected() != 0) return nullptr;
        finish(*loop, pa_context_get_source_info_by_name(loop->context(), "@DEFAULT_SOURCE@", &on_source_info, &facts));
    }
    // A monitor is the computer's own sound, never a microphone: servers make
    // one the default source when no microphone exists, and recording it
    // would put the system sound into the recording twice.
    if (!facts.found || facts.channels == 0 || facts.monitor) return nullptr;
    return std::make_shared<PulseInputDevice>(std::move(facts.name), facts.channels, std::move(loop));
}

}  // namespace tolvarin::audio::pulse
