#include "audio/resample/linear_resampler.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tolvarin::audio::resample {
namespace {

bool in_range(std::uint32_t rate) {
    return rate >= LinearResampler::kMinRate && rate <= LinearResampler::kMaxRate;
}

AppError out_of_range(std::uint32_t rate) {
    return AppError(AppError::Kind::AudioInvalid, "sample rate " + std::to_string(rate) + " is out of range");
}

}  // namespace

Result<LinearResampler> LinearResampler::create(std::uint32_t from_rate, std::uint32_t to_rate) {
    if (!in_range(from_rate)) return fail(out_of_range(from_rate));
    if (!in_range(to_rate)) return fail(out_of_range(to_rate));
    return LinearResampler(from_rate, to_rate, true);
}

Result<LinearResampler> LinearResampler::create_interpolating(std::uint32_t from_rate, std::uint32_t to_rate) {
    if (!in_range(from_rate)) return fail(out_of_range(from_rate));
    if (!in_range(to_rate)) return fail(out_of_range(to_rate));
    return LinearResampler(from_rate, to_rate, false);
}

LinearResampler::LinearResampler(std::uint32_t from_rate, std::uint32_t to_rate, bool allow_whole_ratio)
    : from_rate_(from_rate),
      to_rate_(to_rate),
      ratio_(static_cast<double>(from_rate) / static_cast<double>(to_rate)),
      taps_(ratio_ > 1.0 ? static_cast<unsigned>(std::ceil(ratio_)) : 1u),
      window_(taps_ - 1, 0.0f) {
    if (allow_whole_ratio && from_rate > to_rate && from_rate % to_rate == 0) {
        step_ = from_rate / to_rate;
        // Sums of up to `taps` values of at most kExactMax stay below 2^bits;
        // a float at or above 2^(bits − 30) has no bit below 2^(bits − 53),
        // so every such sum fits a double's 53 bits.
        int bits = 0;
        while (std::ldexp(1.0, bits) <= static_cast<double>(taps_) * kExactMax) ++bits;
        exact_min_ = static_cast<float>(std::ldexp(1.0, bits - 30));
        line_.assign(taps_ - 1, 0.0f);  // the window starts as zeros on both paths
    }
}

float LinearResampler::average(float x) {
    if (taps_ == 1) return x;
    sum_ += x;
    const auto y = static_cast<float>(sum_ / static_cast<double>(taps_));
    float& oldest = window_[window_head_];
    sum_ -= oldest;
    oldest = x;
    window_head_ = (window_head_ + 1) % window_.size();
    return y;
}

float LinearResampler::interpolate(std::size_t i, double fraction) const {
    const float a = pending_[i];
    const float b = pending_[i + 1];
    return a + (b - a) * static_cast<float>(fraction);
}

void LinearResampler::process(std::span<const float> input, std::vector<float>& output) {
    if (from_rate_ == to_rate_) {
        output.insert(output.end(), input.begin(), input.end());
        return;
    }
    if (step_ != 0) {
        process_whole_ratio(input, output);
        return;
    }
    input_count_ += input.size();
    pending_.reserve(pending_.size() + input.size());
    for (float x : input) pending_.push_back(average(x));

    for (;;) {
        const auto i = static_cast<std::size_t>(position_);
        if (i + 1 >= pending_.size()) break;
        output.push_back(interpolate(i, position_ - static_cast<double>(i)));
        ++output_count_;
        position_ += ratio_;
    }

    const std::size_t k = std::min(static_cast<std::size_t>(position_), pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(k));
    position_ -= static_cast<double>(k);
}

std::uint64_t LinearResampler::flush_target() const {
    const double exact = static_cast<double>(to_rate_) * static_cast<double>(input_count_) /
                         static_cast<double>(from_rate_);
    return static_cast<std::uint64_t>(std::round(exact));
}

void LinearResampler::flush(std::vector<float>& output) {
    if (from_rate_ == to_rate_) return;
    if (step_ != 0) {
        flush_whole_ratio(output);
        return;
    }
    const std::uint64_t target = flush_target();
    if (output_count_ >= target || pending_.empty()) return;

    const std::size_t last = pending_.size() - 1;
    for (std::uint64_t n = target - output_count_; n > 0; --n) {
        const auto at = static_cast<std::size_t>(position_);
        const std::size_t i = std::min(at, last);
        const float a = pending_[i];
        const float b = i + 1 <= last ? pending_[i + 1] : a;
        const double fraction = position_ - static_cast<double>(at);
        output.push_back(a + (b - a) * static_cast<float>(fraction));
        ++output_count_;
        position_ += ratio_;
    }
}

void LinearResampler::process_whole_ratio(std::span<const float> input, std::vector<float>& output) {
    input_count_ += input.size();
    const std::size_t history = taps_ - 1;
    line_.resize(history + input.size());
    std::copy(input.begin(), input.end(), line_.begin() + static_cast<std::ptrdiff_t>(history));
    if (sum_exact_ && all_exact(input)) {
        average_exactly(input.size(), output);
    } else {
        average_running(input.size(), output);
        // The running sum carries a rounding error for as long as it lasts;
        // it is exact again once it equals the window's own sum, computed
        // exactly.
        const std::span<const float> window(line_.data() + input.size(), history);
        sum_exact_ = all_exact(window) && sum_ == window_sum(window.data());
    }
    // Keep the last taps − 1 inputs at the front for the next block.
    std::copy(line_.end() - static_cast<std::ptrdiff_t>(history), line_.end(), line_.begin());
    line_.resize(history);
}

bool LinearResampler::all_exact(std::span<const float> values) const {
    // Counted, not searched: the loop vectorises.
    std::size_t outside = 0;
    for (const float x : values) {
        const float m = std::fabs(x);
        outside += static_cast<std::size_t>(!(m <= kExactMax) | ((m < exact_min_) & (m != 0.0f)));
    }
    return outside == 0;
}

double LinearResampler::window_sum(const float* oldest) const {
    double sum = 0.0;
    for (unsigned k = 0; k < taps_ - 1; ++k) sum += oldest[k];
    return sum;
}

void LinearResampler::average_running(std::size_t count, std::vector<float>& output) {
    const auto taps = static_cast<double>(taps_);
    const float* oldest = line_.data();  // the input taps − 1 places back
    const float* x = line_.data() + (taps_ - 1);
    double sum = sum_;
    for (std::size_t j = 0; j < count; ++j) {
        // The running sum takes every input in the general path's order, so
        // its rounding, and with it every average, stays the same.
        sum += x[j];
        if (awaiting_next_) {
            // The general path's a + (b − a) × 0, kept as it is: it differs
            // from a for a = −0 and for infinities and NaN.
            const auto b = static_cast<float>(sum / taps);
            output.push_back(held_ + (b - held_) * 0.0f);
            ++output_count_;
            awaiting_next_ = false;
        }
        if (until_next_ == 0) {
            held_ = static_cast<float>(sum / taps);
            awaiting_next_ = true;
            until_next_ = step_;
        }
        --until_next_;
        sum -= *oldest++;
    }
    sum_ = sum;
}

void LinearResampler::average_exactly(std::size_t count, std::vector<float>& output) {
    // Every input here is finite and none is too small beside the largest
    // sum: each sum of the window, running or taken afresh, is exact, so the
    // average at an output's own sample is the running path's, bit for bit,
    // without the running sum's chain through every input. The outputs are
    // finite and never −0 (an exact sum of 0 is +0), so a + (b − a) × 0 is a.
    const auto taps = static_cast<double>(taps_);
    if (awaiting_next_ && count > 0) {
        output.push_back(held_);
        ++output_count_;
        awaiting_next_ = false;
    }
    std::size_t j = until_next_;
    for (; j + 1 < count; j += step_) {
        output.push_back(static_cast<float>((window_sum(line_.data() + j) + line_[j + taps_ - 1]) / taps));
        ++output_count_;
    }
    if (j < count) {
        // The last input's own output waits for the input after it.
        held_ = static_cast<float>((window_sum(line_.data() + j) + line_[j + taps_ - 1]) / taps);
        awaiting_next_ = true;
        j += step_;
    }
    until_next_ = static_cast<unsigned>(j - count);
    sum_ = window_sum(line_.data() + count);
}

void LinearResampler::flush_whole_ratio(std::vector<float>& output) {
    const std::uint64_t target = flush_target();
    // The general path holds one pending sample exactly when an output
    // awaits its neighbour, and then repeats it with a fraction of 0.
    if (output_count_ >= target || !awaiting_next_) return;
    const float value = held_ + (held_ - held_) * 0.0f;
    output.insert(output.end(), target - output_count_, value);
    output_count_ = target;
}

}  // namespace tolvarin::audio::resample

