#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/mp4/movie.h"

namespace tolvarin::audio::mp4 {

// One sample (for AAC, one access unit) of a track.
struct Sample {
    std::uint64_t offset = 0;  // in the file
    std::uint64_t start = 0;   // decoding time, in the track's time scale
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    bool sync = true;
    bool placed = false;  // whether the chunk tables give it a place in the file
};

// The smallest AAC access unit that carries its channels: one channel
// element without spectral data (28 bits) and the end marker (3 bits).
inline constexpr std::uint64_t kMinAacFrameBytes = 4;
// The shortest AAC frame, in samples at the core rate: the low-delay
// profiles' 480 (AAC-LC and HE-AAC frames hold 1024 or 960).
inline constexpr std::uint64_t kMinAacFrameSamples = 480;
// Far longer than any recording or imported file we expect; it exists only
// to bound what a sample table may claim.
inline constexpr std::uint64_t kMaxTrackSeconds = 24 * 60 * 60;

// What a track's sample table may claim. Each sample costs us tens of bytes
// of memory however few bytes its table entry takes, so a count the file
// cannot back is refused before anything is allocated for it.
struct SampleLimit {
    std::uint64_t media_bytes = 0;  // the payload of the file's media data boxes
    std::uint64_t count = 0;        // the most samples accepted
};

// The limit for an AAC track at `sample_rate` (its core rate): every frame
// takes at least kMinAacFrameBytes of the media data, and the track lasts at
// most kMaxTrackSeconds in frames of kMinAacFrameSamples.
SampleLimit aac_sample_limit(std::uint64_t media_bytes, std::uint32_t sample_rate);

// The samples of a track in decoding order. Nothing when the sizes, times or
// chunk tables are missing, malformed or cover fewer samples than the size
// table counts, and when the count passes the limit or uniform sizes would
// not fit in the media data.
std::optional<std::vector<Sample>> read_samples(const SampleTableBoxes& table, const SampleLimit& limit);

// The bytes of a placed sample; nothing when they lie outside the file.
std::optional<std::string_view> sample_bytes(std::string_view file, const Sample& sample);

}  // namespace tolvarin::audio::mp4
