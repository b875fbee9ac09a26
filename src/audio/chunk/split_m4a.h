#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "core/error/result.h"

namespace tolvarin::audio::chunk {

// A last piece shorter than this joins the piece before it.
inline constexpr std::uint64_t kMinLastPieceMs = 1000;

// Splits an M4A file into self-contained pieces without re-encoding: the AAC
// frames are copied, so every piece starts and ends on a frame boundary. A
// piece ends at every cut point and at every `max_chunk_ms` counted from the
// last cut point before it; a frame belongs to the piece in which it starts.
// The last piece alone may be longer: it takes in the frames after its
// boundary when they last less than kMinLastPieceMs. Cut points of 0 and
// repeated ones change nothing. The file is read whole
// (at most 1 GiB); nothing is written to disk. Every failure of our own is
// AudioInvalid; an error of the file read (a missing file) comes as it is.
Result<std::vector<AudioChunk>> split_m4a_at(const std::filesystem::path& path, std::uint64_t max_chunk_ms,
                                             std::vector<std::uint64_t> cut_points);

// AudioInvalid "no samples".
AppError invalid();

}  // namespace tolvarin::audio::chunk
