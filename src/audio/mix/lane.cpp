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
    std::int64_t start = next_;
    if (!placed_) {
        start = at.value_or(mix);
        head_ = start;
        placed_ = true;
    } else if (!at && queue_.empty() && next_ < mix) {
        // Without times, a lane that ran dry picks up where the mix is.
        start = mix;
    } else if (at) {
        // A time close to where the lane's samples end is that place, give
        // or take the wobble, unless the lane stays off the same way for a
        // while; one further off is believed at once, within reason.
        const std::int64_t off = *at - next_;
        if ((off > kTolerance || off < -kTolerance) && off <= kMaxJump && off >= -kMaxJump) {
            start = *at;
            streak_ = 0;
        } else if (const std::optional<std::int64_t> settled = settle(off)) {
            start = next_ + *settled;
        }
    }

    if (queue_.empty()) {
        head_ = start;
    } else if (start > end_position()) {
        // The source missed a stretch (a hole, a move to another device, a
        // clock running slow): silence stands for it.
        const std::vector<float> silence(static_cast<std::size_t>(start - end_position()), 0.0f);
        queue_.append(silence);
    } else if (start < end_position()) {
        // The block overlaps what the lane already holds (a clock running
        // fast): the overlap goes.
        const auto overlap = static_cast<std::size_t>(end_position() - start);
        next_ = start + static_cast<std::int64_t>(samples.size());
        samples = samples.subspan(std::min(samples.size(), overlap));
        queue_.append(samples);
        drop_before(late_before);
        return;
    }
    queue_.append(samples);
    next_ = start + static_cast<std::int64_t>(samples.size());
    drop_before(late_before);
}

std::optional<std::int64_t> Lane::settle(std::int64_t off) {
    const int sign = off > kSettle ? 1 : off < -kSettle ? -1 : 0;
    if (sign == 0 || sign != streak_sign_) {
        streak_ = sign == 0 ? 0 : 1;
        streak_sign_ = sign;
        streak_least_ = off < 0 ? -off : off;
        return std::nullopt;
    }
    streak_least_ = std::min(streak_least_, off < 0 ? -off : off);
    if (++streak_ < kSettleBlocks) return std::nullopt;
    streak_ = 0;
    return sign * streak_least_;
}

void Lane::move_to(std::int64_t head) {
    head_ = head;
    next_ = end_position();
}

void Lane::drop_oldest(std::size_t n) {
    queue_.drop_front(n);
    next_ = end_position();
}

void Lane::drop_before(std::int64_t position) {
    if (position <= head_) return;
    const auto late = static_cast<std::size_t>(position - head_);
    queue_.drop_front(late);
    head_ = position;
}

}  // namespace tolvarin::audio::mixer
