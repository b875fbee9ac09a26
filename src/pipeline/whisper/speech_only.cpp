/*
 * Cuts samples down to their speech: segment times become positions clamped to the input, and the
 * stretches between them are appended to one output.
 */
#include "pipeline/whisper/speech_only.h"

#include <algorithm>
#include <cmath>

namespace tolvarin::pipeline::whisper {
namespace {

// A time in ticks as a sample position within `limit`; negative or NaN
// times count as the start.
std::size_t position(float ticks, std::size_t limit) {
    const double at = static_cast<double>(ticks) * static_cast<double>(kSamplesPerTick);
    // Comparisons with NaN are false, so the negated form catches it; "at <= 0" would let NaN
    // reach the cast, which is undefined.
    if (!(at > 0)) return 0;
    if (at >= static_cast<double>(limit)) return limit;
    return static_cast<std::size_t>(at);
}

}  // namespace

std::vector<float> speech_only(std::span<const float> samples, std::span<const SpeechSegment> segments) {
    std::vector<float> out;
    bool kept = false;
    for (const SpeechSegment& segment : segments) {
        // With 16000 samples, a segment from 50 to 120 ticks covers 8000 to 16000, as 19200 is
        // clamped.
        const std::size_t start = position(segment.start, samples.size());
        const std::size_t end = position(segment.end, samples.size());
        if (start >= end) continue;
        if (kept) out.insert(out.end(), kGapSamples, 0.0f);
        out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(start),
                   samples.begin() + static_cast<std::ptrdiff_t>(end));
        kept = true;
    }
    return out;
}

}  // namespace tolvarin::pipeline::whisper
