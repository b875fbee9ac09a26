#pragma once

#include <cstdint>
#include <string>

namespace tolvarin::audio::chunk {

// One self-contained M4A piece of a recording, held in memory.
struct AudioChunk {
    std::string bytes;  // the complete M4A file of the piece
    std::size_t index = 0;
    std::uint64_t start_ms = 0;     // start of its first AAC frame in the recording
    std::uint64_t duration_ms = 0;  // from the start of its first frame to the end of its last
};

}  // namespace tolvarin::audio::chunk
