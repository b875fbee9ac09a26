#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_source.h"
#include "audio/mic/mic_format.h"

// What the microphone capture needs of an audio device layer. The layer's
// threads call the handlers; the stream is built and played on the capture
// thread and stops delivering once it is destroyed.
namespace tolvarin::audio::mic {

// One captured buffer: interleaved samples of the stream's format, valid
// only for the duration of the call, and when its first frame was captured
// if the layer knows.
struct InputBuffer {
    InputBuffer(MicFormat format, std::span<const std::byte> bytes, std::optional<CaptureTime> captured_at = {})
        : format(format), bytes(bytes), captured_at(captured_at) {}

    MicFormat format = MicFormat::F32;
    std::span<const std::byte> bytes;
    std::optional<CaptureTime> captured_at;
};

// Why a running stream reported trouble. The first three leave the capture
// running.
enum class StreamErrorKind {
    RouteChanged,    // rerouted to another device
    RealtimeDenied,  // real-time scheduling refused for the audio thread
    Xrun,            // a buffer overrun or underrun
    DeviceLost,
    Backend,
};

constexpr bool is_fatal(StreamErrorKind kind) {
    return kind != StreamErrorKind::RouteChanged && kind != StreamErrorKind::RealtimeDenied &&
           kind != StreamErrorKind::Xrun;
}

using DataHandler = std::function<void(const InputBuffer&)>;
using ErrorHandler = std::function<void(StreamErrorKind)>;

class InputStream {
public:
    virtual ~InputStream() = default;
    // Starts delivering; false when the stream cannot be started.
    virtual bool play() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // The device's input configurations in the layer's order; nothing when
    // they cannot be read.
    virtual std::optional<std::vector<DeviceConfigRange>> supported_input_configs() const = 0;
    // Builds a stream with the device's default buffer size and no time
    // limit; nothing when it cannot be built.
    virtual std::unique_ptr<InputStream> build_input_stream(const MicConfig& config, DataHandler on_data,
                                                            ErrorHandler on_error) = 0;
};

class InputHost {
public:
    virtual ~InputHost() = default;
    // The default input device, or nothing when there is none.
    virtual std::shared_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace tolvarin::audio::mic
