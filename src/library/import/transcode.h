#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "library/import/media_file.h"
#include "recording/encoder/m4a_encoder.h"

namespace tolvarin::import {

// A recording may hold at most this many seconds of output.
inline constexpr std::uint64_t kMaxImportSeconds = 43'200;

// The rate the library keeps for a source rate: the common speech and music
// rates stay, every other one becomes 48 kHz.
std::uint32_t output_rate(std::uint32_t source_rate);

// Decodes the first audio track of the opened file, mixes it down to mono,
// resamples it to the output rate of its first decoded buffer and encodes
// it to `destination`. A buffer at another rate or with other channels (a
// stream whose format changes midway) is resampled from its own rate, so
// the audio keeps its speed. Answers the frames the encoder wrote. Stops
// as soon as more than `max_seconds` of output were made.
Result<std::uint64_t> transcode(MediaFile source, const std::filesystem::path& destination,
                                const recording::encoder::EncoderFactory& encoder,
                                std::uint64_t max_seconds = kMaxImportSeconds);

// The same for a path, opened as open_format does.
Result<std::uint64_t> transcode(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const recording::encoder::EncoderFactory& encoder);

}  // namespace tolvarin::import
