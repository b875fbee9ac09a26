#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/audio_source.h"

namespace tolvarin::audio::system {

// One buffer of a captured buffer list: native-endian f32 samples.
struct AudioBufferView {
    const void* data = nullptr;
    std::size_t bytes = 0;
};

// Folds 32-bit float audio of 1 to 8 channels to mono, each frame the mean of
// its channels. Non-interleaved: exactly one buffer per channel of
// frames × 4 bytes. Interleaved: exactly one buffer of frames × channels × 4
// bytes. Anything else, or a buffer without data, gives no block.
std::optional<Block> audio_buffers_to_mono(bool non_interleaved, std::uint32_t channels, std::size_t frames,
                                           std::span<const AudioBufferView> buffers);

}  // namespace tolvarin::audio::system
