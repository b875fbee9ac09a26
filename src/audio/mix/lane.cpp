#include "audio/mix/lane.h"

#include <algorithm>

namespace tolvarin::audio::mixer {

Result<Lane> Lane::create(std::uint32_t input_rate, std::uint32_t mix_rate) {
    return Lane(TRY(resample::LinearResampler::create(input_rate, mix_rate)));
}

void Lane::feed(std::span<const float> block, std::optional<std::int64_t> at, std::int64_t mix,
                std::int64_t late_before) {
    scratch_.clear();
    resampler_.process(block, scratch_);
    if (!scratch_.empty()) timed_ = at.has_value();
    put(scratch_, at, mix, late_before);
}

void Lane::end(std::int64_t mix, std::int64_t late_before) {
    if (ended_) return;
    scratch_.clear();
    resampler_.flush(scratch_);
    // The flushed tail belongs right after what came before.
    put(scratch_, std::nullopt, mix, late_before);
    ended_ = true;
}

void Lane::put(std::span<const float> samples, std::optional<std::int64_t> at, std::int64_t mix,
               std::int64_t late_before) {
    if (samples.empty()) return;
    if (!placed_) {
        head_ = at.value_or(mix);
        placed_ = true;
    } else if (queue_.empty() && end_position() < mix && !at) {
        // Without times, a lane that ran dry picks up where the mix is.
        head_ = mix;
    } else if (at) {
        const std::int64_t off = *at - end_position();
        if (off > kTolerance && off <= kMaxJump) {
            // The source missed a stretch (a hole, a move to another
            // device, a clock running slow): silence stands for it.
            const std::vector<float> silence(static_cast<std::size_t>(off), 0.0f);
            queue_.append(silence);
        } else if (off < -kTolerance && off >= -kMaxJump) {
            // The block overlaps what the lane already holds (a clock
            // running fast): the overlap goes.
            samples = samples.subspan(std::min(samples.size(), static_cast<std::size_t>(-off)));
        }
    }
    queue_.append(samples);
    drop_before(late_before);
}

void Lane::drop_before(std::int64_t position) {
    if (position <= head_) return;
    const auto late = static_cast<std::size_t>(position - head_);
    queue_.drop_front(late);
    head_ = position;
}

}  // namespace tolvarin::audio::mixer
