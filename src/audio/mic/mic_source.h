#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "audio/audio_source.h"
#include "audio/mic/input_device.h"
#include "audio/mic/mic_format.h"
#include "core/error/result.h"
#include "core/sync/channel.h"

namespace tolvarin::audio::mic {

// Captures the default input device. Every started capture has its own
// thread that owns the stream; the device layer's handlers convert each
// buffer to a mono block and hand it over without ever waiting.
class MicSource final : public AudioSource {
public:
    // The default input device of the system's sound server (PulseAudio).
    static Result<MicSource> open_default();
    // The default input device of the given layer. Opens no stream.
    static Result<MicSource> open_default(InputHost& host);

    MicSource(MicSource&& other) noexcept;
    MicSource& operator=(MicSource&&) = delete;
    // A capture still running ends on its own thread; it is not waited for.
    ~MicSource() override;

    AudioFormat format() const override { return {config_.sample_rate, 1}; }
    Result<void> start(BlockSender sender) override;
    void stop() override;

    // The stream configuration; its channel count is the device's.
    const MicConfig& config() const { return config_; }

private:
    MicSource(std::shared_ptr<InputDevice> device, MicConfig config)
        : device_(std::move(device)), config_(config) {}

    std::shared_ptr<InputDevice> device_;
    MicConfig config_;
    std::optional<std::thread> thread_;
    std::optional<channel::Sender<std::monostate>> stop_;
};

}  // namespace tolvarin::audio::mic
