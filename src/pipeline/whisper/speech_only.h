#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pipeline/whisper/whisper_library.h"

namespace tolvarin::pipeline::whisper {

// 10 ms at 16 kHz: the library reports speech times in units of 10 ms.
inline constexpr std::size_t kSamplesPerTick = 160;
// 100 ms of silence between two kept stretches of speech, so that whisper
// does not run their words together.
inline constexpr std::size_t kGapSamples = 1600;

// The samples of the speech segments only, in order: each segment's span
// limited to the samples there are, empty or reversed spans skipped, and a
// gap of silence before every kept span but the first.
std::vector<float> speech_only(std::span<const float> samples, std::span<const SpeechSegment> segments);

}  // namespace tolvarin::pipeline::whisper
