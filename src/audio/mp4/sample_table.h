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

// The samples of a track in decoding order. Nothing when the sizes, times or
// chunk tables are missing, malformed or cover fewer samples than the size
// table counts. A count that the file could not hold is refused too, so a
// damaged count never makes us allocate for billions of samples.
std::optional<std::vector<Sample>> read_samples(const SampleTableBoxes& table, std::uint64_t file_size);

// The bytes of a placed sample; nothing when they lie outside the file.
std::optional<std::string_view> sample_bytes(std::string_view file, const Sample& sample);

}  // namespace tolvarin::audio::mp4
