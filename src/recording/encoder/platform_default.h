#pragma once

#include "recording/encoder/m4a_encoder.h"

namespace tolvarin::recording::encoder {

// The encoder factory of this platform: AAC through libavcodec.
EncoderFactory platform_default();

}  // namespace tolvarin::recording::encoder
