#pragma once

#include <memory>

#include "audio/mic/input_device.h"

namespace tolvarin::audio::pulse {

// How the microphone's connections name themselves to the server.
inline constexpr const char* kMicrophoneClient = "Tolvarin microphone";

// The microphone through PulseAudio (and PipeWire's PulseAudio server): the
// default source, recorded as 32-bit float. The server converts rates and
// formats, so a device offers one float range with its own channel count.
class PulseInputHost final : public mic::InputHost {
public:
    std::shared_ptr<mic::InputDevice> default_input_device() override;
};

}  // namespace tolvarin::audio::pulse
