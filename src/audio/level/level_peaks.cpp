/*
 * Finds a block's largest magnitude, skipping NaN and infinities: -0.5, NaN and 0.25 give 0.5.
 */
#include "audio/level/level_peaks.h"

#include <algorithm>
#include <cmath>

namespace tolvarin::audio::level {

float block_peak(std::span<const float> block) {
    float peak = 0.0f;
    for (float x : block) {
        if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

}  // namespace tolvarin::audio::level
