#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::audio::resample {

// Linear-interpolation resampling of mono f32 audio. When it lowers the
// rate, a moving average over ceil(from / to) samples first damps what the
// lower rate cannot hold. Works block by block: the output of many calls
// equals the output of one call over the joined input.
class LinearResampler {
public:
    static constexpr std::uint32_t kMinRate = 8000;
    static constexpr std::uint32_t kMaxRate = 192000;

    // Both rates in 8000..192000 Hz, else AudioInvalid naming the first
    // rate out of range.
    static Result<LinearResampler> create(std::uint32_t from_rate, std::uint32_t to_rate);

    // Appends the output for this input.
    void process(std::span<const float> input, std::vector<float>& output);
    // Appends what completes the output to round(to × input taken / from)
    // samples, holding the last sample at the end.
    void flush(std::vector<float>& output);

    unsigned taps() const { return taps_; }

private:
    LinearResampler(std::uint32_t from_rate, std::uint32_t to_rate);

    float average(float x);
    float interpolate(std::size_t i, double fraction) const;

    std::uint32_t from_rate_;
    std::uint32_t to_rate_;
    double ratio_;
    unsigned taps_;
    // The last taps − 1 inputs, oldest at `window_head_`.
    std::vector<float> window_;
    std::size_t window_head_ = 0;
    double sum_ = 0.0;
    std::vector<float> pending_;
    double position_ = 0.0;
    std::uint64_t input_count_ = 0;
    std::uint64_t output_count_ = 0;
};

}  // namespace tolvarin::audio::resample
