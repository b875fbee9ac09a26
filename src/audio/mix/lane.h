#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/mix/sample_queue.h"
#include "audio/resample/linear_resampler.h"
#include "core/error/result.h"

namespace tolvarin::audio::mixer {

// One input of the mixer: its blocks resampled to the mix rate and queued
// until they are mixed.
class Lane {
public:
    static Result<Lane> create(std::uint32_t input_rate, std::uint32_t mix_rate);

    void feed(std::span<const float> block);
    // Flushes the resampler once; the lane takes no more input.
    void end();
    bool ended() const { return ended_; }

    SampleQueue& queue() { return queue_; }
    const SampleQueue& queue() const { return queue_; }

private:
    explicit Lane(resample::LinearResampler resampler) : resampler_(std::move(resampler)) {}

    resample::LinearResampler resampler_;
    SampleQueue queue_;
    std::vector<float> scratch_;
    bool ended_ = false;
};

}  // namespace tolvarin::audio::mixer
