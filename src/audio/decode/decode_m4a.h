#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::audio::decode {

// Larger inputs are refused before any parsing: a piece of a recording is a
// few megabytes.
inline constexpr std::uint64_t kMaxInput = 64ull * 1024 * 1024;
inline constexpr std::uint32_t kOutputRate = 16000;

// Decodes the AAC track of an M4A file held in memory into mono float
// samples at 16 kHz, each within -1 to 1: the channels are averaged and the
// result resampled linearly. A track without samples gives an empty list.
// Every failure is AudioInvalid, except a source rate the resampler cannot
// take, which is the resampler's own error.
Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes);

// AudioInvalid carrying `text`.
AppError invalid(std::string_view text);

}  // namespace tolvarin::audio::decode
