#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "audio/mp4/m4a_writer.h"

// The boxes of a fragmented M4A file: an init segment that describes the one
// AAC track but holds no samples, then one movie fragment (moof) and its
// media data per batch of samples. Each fragment is readable on its own, so a
// file cut off at any point still holds every fragment written before the cut.
namespace tolvarin::audio::mp4 {

// ftyp and a moov with an empty sample table and an mvex. The track's edit,
// when present, carries the priming samples to skip; its duration is 0 since
// the length is not known yet.
std::string init_segment(const AacTrack& track);

// The moof of fragment `sequence` (from 1) whose samples start at decoding
// time `base_time` and have these sizes and durations, followed by the header
// of its media data; the samples' bytes come right after. `sizes` and
// `durations` have the same length.
std::string fragment_head(std::uint32_t sequence, std::uint64_t base_time, std::span<const std::uint32_t> sizes,
                          std::span<const std::uint32_t> durations);

}  // namespace tolvarin::audio::mp4
