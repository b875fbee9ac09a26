#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/system/monitor_layer.h"

namespace tolvarin::test {

// A scripted sound-server layer for system-audio capture. The test sets the
// answers before the source is opened, then plays the server's threads
// through deliver() and stop_with_error().
class FakeMonitorControl {
public:
    // How the layer answers prepare and start: with success, with the error,
    // or not at all.
    enum class Reply { Success, Error, Silent };

    Reply prepare_reply = Reply::Success;
    audio::system::SystemAudioUnavailable prepare_error = audio::system::SystemAudioUnavailable::other("no output device");
    Reply start_reply = Reply::Success;
    audio::system::SystemAudioUnavailable start_error = audio::system::SystemAudioUnavailable::os("PulseAudio error", 6);

    // Hands a buffer list to the running capture's output. False when no
    // capture is running.
    bool deliver(bool non_interleaved, std::uint32_t channels, std::size_t frames,
                 std::span<const audio::system::AudioBufferView> buffers) {
        std::lock_guard lock(mutex_);
        if (!output_) return false;
        output_->on_buffers(non_interleaved, channels, frames, buffers);
        return true;
    }

    // The running capture stops on its own with an error.
    bool stop_with_error() {
        std::lock_guard lock(mutex_);
        if (!output_) return false;
        output_->on_stopped_with_error();
        output_.reset();
        return true;
    }

    int starts() const { return read(starts_); }
    int stops() const { return read(stops_); }
    bool destroyed() const {
        std::lock_guard lock(mutex_);
        return destroyed_;
    }

private:
    friend class FakeMonitorLayer;

    int read(const int& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<audio::system::MonitorOutput> output_;
    int starts_ = 0;
    int stops_ = 0;
    bool destroyed_ = false;
};

class FakeMonitorLayer final : public audio::system::MonitorLayer {
public:
    explicit FakeMonitorLayer(std::shared_ptr<FakeMonitorControl> control) : control_(std::move(control)) {}
    ~FakeMonitorLayer() override {
        std::lock_guard lock(control_->mutex_);
        control_->output_.reset();
        control_->destroyed_ = true;
    }

    void prepare(audio::system::Answer done) override {
        answer(control_->prepare_reply, control_->prepare_error, std::move(done));
    }

    void start(std::shared_ptr<audio::system::MonitorOutput> output, audio::system::Answer done) override {
        {
            std::lock_guard lock(control_->mutex_);
            ++control_->starts_;
            if (control_->start_reply == FakeMonitorControl::Reply::Success) control_->output_ = std::move(output);
        }
        answer(control_->start_reply, control_->start_error, std::move(done));
    }

    void stop(std::function<void()> done) override {
        {
            std::lock_guard lock(control_->mutex_);
            ++control_->stops_;
            control_->output_.reset();
        }
        done();
    }

private:
    // A silent layer keeps the call, as a server that never answers would.
    void answer(FakeMonitorControl::Reply reply, const audio::system::SystemAudioUnavailable& error,
                audio::system::Answer done) {
        switch (reply) {
            case FakeMonitorControl::Reply::Success: done({}); break;
            case FakeMonitorControl::Reply::Error: done(std::unexpected(error)); break;
            case FakeMonitorControl::Reply::Silent: kept_.push_back(std::move(done)); break;
        }
    }

    std::shared_ptr<FakeMonitorControl> control_;
    std::vector<audio::system::Answer> kept_;
};

}  // namespace tolvarin::test
