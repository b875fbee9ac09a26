#include "audio/mix/lane.h"

namespace tolvarin::audio::mixer {

Result<Lane> Lane::create(std::uint32_t input_rate, std::uint32_t mix_rate) {
    return Lane(TRY(resample::LinearResampler::create(input_rate, mix_rate)));
}

void Lane::feed(std::span<const float> block) {
    scratch_.clear();
    resampler_.process(block, scratch_);
    queue_.append(scratch_);
}

void Lane::end() {
    if (ended_) return;
    scratch_.clear();
    resampler_.flush(scratch_);
    queue_.append(scratch_);
    ended_ = true;
}

}  // namespace tolvarin::audio::mixer
