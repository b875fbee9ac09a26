#pragma once

#include <algorithm>
#include <cmath>

namespace tolvarin::audio::mixer {

// Leaves values up to 0.891 alone and bends louder ones smoothly towards
// ±1, so that two loud inputs summed never wrap or hard-clip. Non-finite
// values become silence.
inline float soft_clip(float v) {
    constexpr float kThreshold = 0.891f;
    constexpr float kKnee = 1.0f - kThreshold;
    if (!std::isfinite(v)) return 0.0f;
    const float magnitude = std::fabs(v);
    if (magnitude <= kThreshold) return v;
    const float bent = std::min(kThreshold + kKnee * std::tanh((magnitude - kThreshold) / kKnee), 1.0f);
    return std::copysign(bent, v);
}

}  // namespace tolvarin::audio::mixer
