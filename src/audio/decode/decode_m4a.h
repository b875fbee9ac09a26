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

// Where a piece stands among the pieces of its recording.
struct PieceNeighbours {
    // The piece just before it, whole, or empty for the first piece. Its
    // last frames lead the decoder in: the piece's first frame then overlaps
    // with the frame before it as in the recording, and the piece begins
    // with the audio the piece before held back instead of silence.
    std::string_view before;
    // Whether the piece ends the recording: its last frame is put out too.
    bool last = false;
};

// Decodes the AAC track of an M4A file held in memory into mono float
// samples at 16 kHz, each within -1 to 1: the channels are averaged and the
// result resampled linearly. A track without samples gives an empty list.
// The output starts one AAC frame before the piece's first frame and ends
// one frame before its end (unless it is the last piece), so that sample i
// stands at the piece's start plus i / 16000 s.
// A frame the decoder refuses (a damaged one) becomes silence of a frame's
// length and is logged; only a piece of which no frame decodes fails.
// Every failure is AudioInvalid, except a source rate the resampler cannot
// take, which is the resampler's own error.
Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes, const PieceNeighbours& place);
// A piece alone: silence before it, and its last frame held back.
Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes);

// AudioInvalid carrying `text`.
AppError invalid(std::string_view text);

}  // namespace tolvarin::audio::decode
