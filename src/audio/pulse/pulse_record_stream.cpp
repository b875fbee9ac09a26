#include "audio/pulse/pulse_record_stream.h"

#include <pulse/error.h>
#include <pulse/timeval.h>

#include <algorithm>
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
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : 0) |
                                                (movable ? 0 : PA_STREAM_DONT_MOVE));
    consumed_ = 0;
    observed_ = 0;
    first_frame_.reset();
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

std::chrono::microseconds PulseRecordStream::bytes_to_time(std::uint64_t bytes) const {
    return std::chrono::microseconds(pa_bytes_to_usec(bytes, &spec_));
}

void PulseRecordStream::observe_arrival(CaptureTime now) {
    // Everything received so far: the frames taken and those waiting.
    const std::size_t waiting = pa_stream_readable_size(stream_);
    if (waiting == static_cast<std::size_t>(-1)) return;
    const std::uint64_t received = consumed_ + waiting;
    // The newest frame was captured at the latest now, so the first frame
    // at the latest now less the frames since. The earliest such bound is
    // the one with the least delay on the way; a stall only makes later
    // ones, and the backlog after it brings the bound back. The estimate
    // may still move later by a little per second of sound, so that a
    // device clock slower than ours, or frames the device lost, are
    // followed in time.
    const CaptureTime bound = now - bytes_to_time(received);
    if (!first_frame_) {
        first_frame_ = bound;
    } else {
        const auto allowance = bytes_to_time(received - observed_) / kCreep;
        first_frame_ = std::min(bound, *first_frame_ + allowance);
    }
    observed_ = received;
}

std::optional<CaptureTime> PulseRecordStream::next_frame_captured() const {
    if (!first_frame_) return std::nullopt;
    return *first_frame_ + bytes_to_time(consumed_);
}

void PulseRecordStream::on_read(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    me->observe_arrival(std::chrono::steady_clock::now());
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (no data for a stretch) is dropped like a lost buffer; its
        // time still passes, so what follows keeps its own.
        if (data && me->handlers_.data) {
            me->handlers_.data({static_cast<const std::byte*>(data), bytes}, me->next_frame_captured());
        }
        pa_stream_drop(stream);
        me->consumed_ += bytes;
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
