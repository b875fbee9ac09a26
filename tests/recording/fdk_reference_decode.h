#pragma once

#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::test::m4a {

// The M4A piece decoded to 16 kHz mono with FDK's fixed-point AAC decoder:
// its 16-bit output, the channels averaged and resampled linearly. The
// reference that the program's decoding is held against.
Result<std::vector<float>> fdk_decode_mono_16k(std::string_view bytes);

}  // namespace tolvarin::test::m4a
