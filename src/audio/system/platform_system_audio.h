#pragma once

#include <expected>

#include "audio/audio_source.h"
#include "audio/system/system_audio_unavailable.h"

namespace tolvarin::audio::system {

// The computer's sound output through the system's sound server
// (PulseAudio), opened and prepared but not started.
std::expected<AudioSourcePtr, SystemAudioUnavailable> open_platform_default();

}  // namespace tolvarin::audio::system
