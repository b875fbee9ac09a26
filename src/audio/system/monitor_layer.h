#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "audio/system/audio_buffers.h"
#include "audio/system/system_audio_unavailable.h"

// What system-audio capture needs of the sound server: a capture of the
// computer's own sound output. The capture thread makes every call; answers,
// buffers and the stop notice come on the server's threads.
namespace tolvarin::audio::system {

using Outcome = std::expected<void, SystemAudioUnavailable>;
using Answer = std::function<void(Outcome)>;

// Where a running capture delivers. Implemented by the capture itself.
class MonitorOutput {
public:
    virtual ~MonitorOutput() = default;
    // One captured buffer list, valid only during the call, with when its
    // first frame was mixed for the output, once the capture can tell.
    virtual void on_buffers(bool non_interleaved, std::uint32_t channels, std::size_t frames,
                            std::span<const AudioBufferView> buffers,
                            std::optional<CaptureTime> captured_at = std::nullopt) = 0;
    // The capture stopped with an error after it had started.
    virtual void on_stopped_with_error() = 0;
};

class MonitorLayer {
public:
    // Releases every server object; no answer, buffer or notice comes
    // after it returns.
    virtual ~MonitorLayer() = default;
    // Finds the sound output and prepares a capture of it. Calls `done`
    // at most once.
    virtual void prepare(Answer done) = 0;
    // Starts delivering to `output`. Calls `done` at most once.
    virtual void start(std::shared_ptr<MonitorOutput> output, Answer done) = 0;
    // Stops a started capture; nothing on one that is not. Calls `done` at
    // most once; the output gets nothing once it is called.
    virtual void stop(std::function<void()> done) = 0;
};

}  // namespace tolvarin::audio::system
