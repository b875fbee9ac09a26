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
    // The same, always on the general interpolating path: the reference that
    // the whole-ratio path is checked against.
    static Result<LinearResampler> create_interpolating(std::uint32_t from_rate, std::uint32_t to_rate);

    // Appends the output for this input.
    void process(std::span<const float> input, std::vector<float>& output);
    // Appends what completes the output to round(to × input taken / from)
    // samples, holding the last sample at the end.
    void flush(std::vector<float>& output);

    unsigned taps() const { return taps_; }
    // Whether this resampler takes the whole-ratio path.
    bool whole_ratio() const { return step_ != 0; }

private:
    LinearResampler(std::uint32_t from_rate, std::uint32_t to_rate, bool allow_whole_ratio);

    float average(float x);
    float interpolate(std::size_t i, double fraction) const;
    void process_whole_ratio(std::span<const float> input, std::vector<float>& output);
    // Whether every value is finite and one of those whose sums over the
    // window a double holds exactly (0, or a magnitude from exact_min_ to
    // kExactMax).
    bool all_exact(std::span<const float> values) const;
    // The sum of taps − 1 values of `line_` from `oldest` on, oldest first.
    double window_sum(const float* oldest) const;
    // The whole-ratio path over the block at the end of `line_`, with the
    // running sum through every input.
    void average_running(std::size_t count, std::vector<float>& output);
    // The same outputs, each from its own window's sum; only while every
    // input of the window and the block is exact.
    void average_exactly(std::size_t count, std::vector<float>& output);
    void flush_whole_ratio(std::vector<float>& output);
    // The output length that all input taken so far stands for.
    std::uint64_t flush_target() const;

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

    // The whole-ratio path (from rate a multiple of the to rate, e.g. 48 kHz
    // to 16 kHz): the read position only ever lands on whole samples, so the
    // output is the moving average at every step-th input, "interpolated"
    // with a fraction of 0. It keeps no pending vector and needs the average
    // only where an output falls, with the arithmetic of the general path so
    // that both give the same bits. 0 when the path is off.
    unsigned step_ = 0;
    // The last taps − 1 inputs in arrival order, then the current block.
    std::vector<float> line_;
    // Inputs until the next output's own sample; the output is written once
    // the sample after it has arrived.
    unsigned until_next_ = 0;
    bool awaiting_next_ = false;
    float held_ = 0.0f;  // the averaged sample of the output awaiting its neighbour
    // Whether `sum_` is the exact sum of the window's inputs, all of them
    // exact values: then each output can be averaged on its own.
    static constexpr float kExactMax = 2.0f;
    float exact_min_ = 0.0f;
    bool sum_exact_ = true;
};

}  // namespace tolvarin::audio::resample
