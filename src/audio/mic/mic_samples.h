#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/audio_source.h"
#include "audio/mic/mic_format.h"

namespace tolvarin::audio::mic {

// Converts one captured buffer of interleaved samples to a mono f32 block:
// I16 as x / 32768, U16 as (x - 32768) / 32768, and every frame replaced by
// the mean of its samples (a trailing incomplete frame by the mean of the
// samples it has). Bytes after the last whole sample are ignored.
Block to_mono_block(MicFormat format, std::uint16_t channels, std::span<const std::byte> bytes);

}  // namespace tolvarin::audio::mic
