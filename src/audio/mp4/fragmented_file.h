#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/mp4/m4a_writer.h"

// Reads back a fragmented M4A file as the recorder writes it while it
// records, to rebuild the ordinary layout from it: after the recording ended
// normally, or after it was cut off by a crash.
namespace tolvarin::audio::mp4 {

// One sample's place in the file.
struct FragmentSample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
};

struct FragmentedFile {
    // The track as the init segment describes it; `edit`, when present,
    // carries the priming samples in its media time.
    AacTrack track;
    // The samples of every complete fragment, in order.
    std::vector<FragmentSample> samples;
    std::size_t fragments = 0;
};

// Nothing when the init segment is missing, cut off or not a fragmented file
// with an AAC track. The fragments are read up to the first one that is cut
// off or malformed; it and everything after it are left out.
std::optional<FragmentedFile> read_fragmented(std::string_view file);

}  // namespace tolvarin::audio::mp4
