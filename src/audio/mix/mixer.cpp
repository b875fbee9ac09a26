/*
 * Puts the samples of both lanes on one timeline and turns them into a single soft-clipped stream.
 * Feeding a block converts its capture time, if any, to a timeline position and hands it to its
 * lane. `drain` then fixes the starting point once, works out how far the output may go, sums the
 * lanes up to there and moves `out_` on. `out_` is the shared reference: lateness, the system trim
 * and what the lanes may discard are measured from it.
 */
#include "audio/mix/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/mix/soft_clip.h"

namespace tolvarin::audio::mixer {

Result<Mixer> Mixer::create(std::uint32_t mic_rate, bool has_system, std::uint32_t system_rate,
                            std::uint32_t max_system_lead, std::uint32_t mic_wait) {
    Lane mic = TRY(Lane::create(mic_rate, kRate));
    std::optional<Lane> system;
    if (has_system) system.emplace(TRY(Lane::create(system_rate, kRate)));
    return Mixer(std::move(mic), std::move(system), max_system_lead, mic_wait);
}

// The first capture time seen, from either lane, is tied to the current `out_`, and later ones are
// offsets from it. With an anchor at position 0, a block captured 10 ms later lands at 480, and
// one captured 10 ms earlier at -480.
std::int64_t Mixer::position_of(CaptureTime captured_at) {
    if (!anchor_) anchor_.emplace(captured_at, out_);
    const std::chrono::duration<double> since = captured_at - anchor_->first;
    return anchor_->second + std::llround(since.count() * kRate);
}

// A block without a time must not reach `position_of`, which would fix the anchor.
std::optional<std::int64_t> Mixer::place(std::optional<CaptureTime> captured_at) {
    if (!captured_at) return std::nullopt;
    return position_of(*captured_at);
}

void Mixer::feed_mic(std::span<const float> block, std::optional<CaptureTime> captured_at) {
    mic_.feed(block, place(captured_at), out_, late_before());
}

void Mixer::feed_system(std::span<const float> block, std::optional<CaptureTime> captured_at) {
    if (!system_) return;
    system_->feed(block, place(captured_at), out_, late_before());
    trim_system();
}

void Mixer::trim_system() {
    // The system lane may hold the microphone's queued stretch plus the
    // lead; before the microphone is there, the lead alone.
    const std::int64_t mic_end = mic_.placed() ? std::max(mic_.end_position(), out_) : out_;
    // With `out_` at 1000, the microphone ending at 1480 and a lead of 4800, the system lane may
    // reach 5280 samples.
    const std::int64_t cap = mic_end - out_ + static_cast<std::int64_t>(max_system_lead_);
    if (system_->timed()) {
        // Timed samples keep their places; the oldest simply go.
        system_->drop_before(system_->end_position() - cap);
        return;
    }
    const auto keep = static_cast<std::size_t>(cap);
    if (system_->queue().size() > keep) system_->drop_oldest(system_->queue().size() - keep);
}

// Works by queue lengths, so both first blocks must already be fed.
void Mixer::line_up_lanes() {
    if (!system_ || mic_.timed() || system_->timed()) return;
    const std::size_t mic = mic_.queue().size();
    SampleQueue& queue = system_->queue();
    const std::size_t system = queue.size();
    if (system > mic) {
        queue.drop_front(system - mic);
    } else if (system < mic) {
        // `newest` is a view into the queue, so it is copied behind the silence before the queue
        // changes. With 480 microphone and 100 system samples queued, 380 zeros go in front.
        const std::span<const float> newest = queue.front(system);
        std::vector<float> lined_up(mic - system, 0.0f);
        lined_up.insert(lined_up.end(), newest.begin(), newest.end());
        queue.drop_front(system);
        queue.append(lined_up);
    }
    system_->move_to(mic_.head());
}

bool Mixer::begin() {
    if (begun_) return true;
    const bool any_ended = mic_.ended() || (system_ && system_->ended());
    if (mic_.placed()) {
        // The microphone decides the start even if system sound is placed earlier; the drops below
        // discard what precedes it. Only when a lane has ended with no microphone placed does
        // system sound set the start.
        out_ = mic_.head();
    } else if (any_ended && system_ && system_->placed()) {
        out_ = system_->head();
    } else {
        return false;
    }
    begun_ = true;
    mic_.drop_before(out_);
    if (system_) system_->drop_before(out_);
    return true;
}

// Never answers less than `out_`. With `out_` at 0, the microphone at 1000, system sound at 200
// and a wait of 480, the output may run to 520. Once either lane has ended there is nothing to
// wait for, so the longer one decides.
std::int64_t Mixer::ready_end() const {
    const std::int64_t m = mic_.placed() ? std::max(mic_.end_position(), out_) : out_;
    if (!system_) return m;
    const std::int64_t s = system_->placed() ? std::max(system_->end_position(), out_) : out_;
    if (mic_.ended() || system_->ended()) return std::max(m, s);
    // The microphone runs ahead alone, keeping the wait's worth queued for
    // system sound to line up with.
    return std::max(std::min(m, s), m - static_cast<std::int64_t>(mic_wait_));
}

void Mixer::drain(std::vector<float>& output) {
    if (!begin()) return;
    const std::int64_t end = ready_end();
    if (end <= out_) return;
    const auto n = static_cast<std::size_t>(end - out_);

    // Each lane's samples start at its head, at or after the output's place;
    // before that, and after its last sample, the lane adds nothing.
    struct Source {
        std::span<const float> samples;
        std::size_t offset = 0;
    };
    auto source_of = [&](const Lane& lane) {
        if (!lane.placed()) return Source{};
        // A lane whose head is at 130 while `out_` is 100 gets an offset of 30, so it is silent
        // for the first 30 samples.
        return Source{lane.queue().front(n), static_cast<std::size_t>(std::max<std::int64_t>(lane.head() - out_, 0))};
    };
    const Source mic = source_of(mic_);
    const Source system = system_ ? source_of(*system_) : Source{};
    auto sample_at = [](const Source& s, std::size_t i) -> std::optional<float> {
        if (i < s.offset || i - s.offset >= s.samples.size()) return std::nullopt;
        return s.samples[i - s.offset];
    };

    output.reserve(output.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        // A lane that has run dry adds nothing; with both dry the value is 0.
        const std::optional<float> a = sample_at(mic, i);
        const std::optional<float> b = sample_at(system, i);
        float value = 0.0f;
        if (a && b) {
            value = *a + *b;
        } else if (a) {
            value = *a;
        } else if (b) {
            value = *b;
        }
        output.push_back(soft_clip(value));
    }
    // The lanes may discard only now, because the loop above reads views into their queues.
    out_ = end;
    mic_.drop_before(out_);
    if (system_) system_->drop_before(out_);
}

}  // namespace tolvarin::audio::mixer
