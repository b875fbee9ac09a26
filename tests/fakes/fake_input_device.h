/*
 * Stands in for the microphone's device layer by letting host, device and stream share one control
 * object. The host hands out a device, the device builds a stream, and building stores the
 * caller's two handlers in the control, from where a test's deliver() and raise() call them.
 * Destroying the stream removes the handlers and wakes whoever waits for the last stream to go.
 * The answers the layer gives are plain fields, read at the moment of each call, while handlers
 * and counters are guarded by the control's mutex.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "audio/mic/input_device.h"

namespace tolvarin::test {

// A scripted audio device layer for the microphone. The test sets what the
// layer answers, then plays its real-time thread through deliver() and
// raise(). Handlers run under the control's lock, and a stream detaches its
// handlers under it too, so nothing runs after a stream is gone.
class FakeInputControl {
public:
    // What the layer answers.
    bool has_device = true;
    // An empty optional is passed on as it is, so a caller can tell it from a list with no ranges
    // in it.
    std::optional<std::vector<audio::mic::DeviceConfigRange>> ranges =
        std::vector<audio::mic::DeviceConfigRange>{{8000, 48000, 2, audio::mic::DeviceSampleFormat::F32}};
    bool build_fails = false;
    // Takes precedence over build_fails when both are set, because the build checks it first.
    bool build_throws = false;
    bool play_fails = false;

    // Hands a buffer to the running stream's data handler. False when no
    // stream is there.
    bool deliver(audio::mic::MicFormat format, std::span<const std::byte> bytes) {
        // Held while the handler runs, so a handler must not call the control's locking methods or
        // destroy the stream: both would lock this non-recursive mutex again on the same thread.
        std::lock_guard lock(mutex_);
        if (!data_) return false;
        data_(audio::mic::InputBuffer{format, bytes});
        return true;
    }

    bool raise(audio::mic::StreamErrorKind kind) {
        std::lock_guard lock(mutex_);
        if (!error_) return false;
        error_(kind);
        return true;
    }

    int builds() const {
        std::lock_guard lock(mutex_);
        return builds_;
    }
    int live_streams() const {
        std::lock_guard lock(mutex_);
        return live_;
    }
    std::optional<audio::mic::MicConfig> last_config() const {
        std::lock_guard lock(mutex_);
        return last_config_;
    }

    // True once no stream is left, within the limit.
    bool wait_for_no_stream(std::chrono::milliseconds limit) {
        // Already true when no stream was ever built, so a test that waits for a teardown must
        // first know that the stream existed.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return live_ == 0; });
    }

private:
    friend class FakeInputDevice;
    friend class FakeInputStream;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // One pair of handlers for the whole control: a later build replaces the pair of an earlier
    // one.
    audio::mic::DataHandler data_;
    audio::mic::ErrorHandler error_;
    // Counts attempts, failed ones included, while live_ counts only streams handed out: one
    // failed build followed by a good one gives 2 and 1.
    int builds_ = 0;
    int live_ = 0;
    std::optional<audio::mic::MicConfig> last_config_;
};

class FakeInputStream final : public audio::mic::InputStream {
public:
    explicit FakeInputStream(std::shared_ptr<FakeInputControl> control) : control_(std::move(control)) {}
    ~FakeInputStream() override {
        {
            std::lock_guard lock(control_->mutex_);
            control_->data_ = nullptr;
            control_->error_ = nullptr;
            --control_->live_;
        }
        control_->changed_.notify_all();
    }

    // A refusal leaves the handlers attached and the stream counted as live until it is destroyed;
    // deliver() does not depend on play() either.
    bool play() override { return !control_->play_fails; }

private:
    std::shared_ptr<FakeInputControl> control_;
};

class FakeInputDevice final : public audio::mic::InputDevice {
public:
    explicit FakeInputDevice(std::shared_ptr<FakeInputControl> control) : control_(std::move(control)) {}

    std::optional<std::vector<audio::mic::DeviceConfigRange>> supported_input_configs() const override {
        return control_->ranges;
    }

    std::unique_ptr<audio::mic::InputStream> build_input_stream(const audio::mic::MicConfig& config,
                                                                audio::mic::DataHandler on_data,
                                                                audio::mic::ErrorHandler on_error) override {
        {
            std::lock_guard lock(control_->mutex_);
            ++control_->builds_;
            control_->last_config_ = config;
        }
        if (control_->build_throws) throw std::runtime_error("device layer broke");
        if (control_->build_fails) return nullptr;
        {
            // Reached only when the build succeeds, so each increment of live_ is matched by the
            // decrement in the stream's destructor.
            std::lock_guard lock(control_->mutex_);
            control_->data_ = std::move(on_data);
            control_->error_ = std::move(on_error);
            ++control_->live_;
        }
        return std::make_unique<FakeInputStream>(control_);
    }

private:
    std::shared_ptr<FakeInputControl> control_;
};

class FakeInputHost final : public audio::mic::InputHost {
public:
    explicit FakeInputHost(std::shared_ptr<FakeInputControl> control) : control_(std::move(control)) {}

    std::shared_ptr<audio::mic::InputDevice> default_input_device() override {
        if (!control_->has_device) return nullptr;
        return std::make_shared<FakeInputDevice>(control_);
    }

private:
    std::shared_ptr<FakeInputControl> control_;
};

}  // namespace tolvarin::test
