#include "audio/pulse/pulse_record_stream.h"

#include <pulse/error.h>
#include <pulse/timeval.h>

#include <chrono>
#include <cstdint>

namespace tolvarin::audio::pulse {

std::unique_ptr<PulseRecordStream> PulseRecordStream::create(PulseLoop& loop, const pa_sample_spec& spec,
                                                             unsigned fragment_ms, Handlers handlers) {
    std::unique_ptr<PulseRecordStream> self(new PulseRecordStream(loop, std::move(handlers)));
    self->spec_ = spec;
    self->fragment_ms_ = fragment_ms;
    self->stream_ = pa_stream_new(loop.context(), "Tolvarin capture", &spec, nullptr);
    if (!self->stream_) return nullptr;
    pa_stream_set_state_callback(self->stream_, &PulseRecordStream::on_state, self.get());
    pa_stream_set_read_callback(self->stream_, &PulseRecordStream::on_read, self.get());
    pa_stream_set_moved_callback(self->stream_, &PulseRecordStream::on_moved, self.get());
    pa_stream_set_overflow_callback(self->stream_, &PulseRecordStream::on_overflow, self.get());
    return self;
}

PulseRecordStream::~PulseRecordStream() {
    if (!stream_) return;
    PulseLoop::Lock lock(loop_);
    // Callbacks first: the server may still answer the disconnect.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    if (state() == PA_STREAM_CREATING || state() == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

int PulseRecordStream::connect(const char* source, bool corked, bool movable) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms_ * PA_USEC_PER_MSEC, &spec_));
    // The timing flags keep the stream's latency current between the
    // server's reports, so each fragment can be given its capture time.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE |
                                                (corked ? PA_STREAM_START_CORKED : 0) |
                                                (movable ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(stream_, source, &attr, flags) < 0) return loop_.error();
    return 0;
}

bool PulseRecordStream::resume_and_wait() {
    success_ = -1;
    pa_operation* op = pa_stream_cork(stream_, 0, &PulseRecordStream::on_success, this);
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) loop_.wait();
    pa_operation_unref(op);
    return success_ == 1;
}

void PulseRecordStream::on_state(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    me->loop_.signal();
    if (me->handlers_.state) me->handlers_.state(pa_stream_get_state(stream));
}

std::optional<CaptureTime> PulseRecordStream::next_frame_captured(pa_stream* stream) {
    pa_usec_t latency = 0;
    int negative = 0;
    // No timing yet: the fragment goes without a time.
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) return std::nullopt;
    const CaptureTime now = std::chrono::steady_clock::now();
    const std::chrono::microseconds span(latency);
    return negative ? now + span : now - span;
}

void PulseRecordStream::on_read(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    // The time is asked once per wake-up; the fragments read in a row
    // follow the first by their lengths, which holds whether or not the
    // library moves its read index between two reports.
    std::optional<CaptureTime> captured = next_frame_captured(stream);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (no data for a stretch) is dropped like a lost buffer; its
        // time still passes, so what follows keeps its own.
        if (data && me->handlers_.data) me->handlers_.data({static_cast<const std::byte*>(data), bytes}, captured);
        pa_stream_drop(stream);
        if (captured) *captured += std::chrono::microseconds(pa_bytes_to_usec(bytes, &me->spec_));
    }
}

void PulseRecordStream::on_moved(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    if (me->handlers_.moved) me->handlers_.moved(pa_stream_get_device_index(stream));
}

void PulseRecordStream::on_overflow(pa_stream*, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    if (me->handlers_.overflow) me->handlers_.overflow();
}

void PulseRecordStream::on_success(pa_stream*, int success, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    me->success_ = success ? 1 : 0;
    me->loop_.signal();
}

}  // namespace tolvarin::audio::pulse
