#pragma once

#include <optional>
#include <span>

#include "audio/mic/mic_format.h"

namespace tolvarin::audio::mic {

// Chooses 48 kHz when a usable range has it, else 44.1 kHz, else the highest
// rate up to 96 kHz (at least 8 kHz); among ranges with that rate the best
// format, then the fewest channels, then the first listed. Usable ranges
// reach 8 kHz and start at or below 96 kHz. Nothing without a usable range.
std::optional<MicConfig> pick_config(std::span<const ConfigRange> ranges);

}  // namespace tolvarin::audio::mic
