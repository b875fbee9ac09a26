#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/audio_source.h"

namespace tolvarin::test {

// What a test sees of a FakeAudioSource, and how it plays the capture, after
// the source itself was handed over.
class FakeSourceControl {
public:
    // Sends a block as the capture would, waiting for room. False when the
    // source is not running or the consumer is gone.
    bool push(audio::Block block) {
        std::optional<audio::BlockSender> sender;
        {
            std::lock_guard lock(mutex_);
            sender = sender_;
        }
        return sender && sender->send(std::move(block)).has_value();
    }

    // The input is lost: the consumer sees its end.
    void end_input() { take_sender(); }

    void fail_start_with(AppError error) {
        std::lock_guard lock(mutex_);
        start_error_ = std::move(error);
    }

    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    bool destroyed() const {
        std::lock_guard lock(mutex_);
        return destroyed_;
    }

private:
    friend class FakeAudioSource;

    void take_sender() {
        std::optional<audio::BlockSender> old;
        std::lock_guard lock(mutex_);
        old.swap(sender_);
    }

    mutable std::mutex mutex_;
    std::optional<audio::BlockSender> sender_;
    std::optional<AppError> start_error_;
    int starts_ = 0;
    int stops_ = 0;
    bool destroyed_ = false;
};

// A source that delivers what the test pushes through its control.
class FakeAudioSource final : public audio::AudioSource {
public:
    FakeAudioSource(std::uint32_t rate, std::shared_ptr<FakeSourceControl> control)
        : rate_(rate), control_(std::move(control)) {}
    ~FakeAudioSource() override {
        control_->take_sender();
        std::lock_guard lock(control_->mutex_);
        control_->destroyed_ = true;
    }

    audio::AudioFormat format() const override { return {rate_, 1}; }

    Result<void> start(audio::BlockSender sender) override {
        std::lock_guard lock(control_->mutex_);
        ++control_->starts_;
        if (control_->start_error_) return fail(*control_->start_error_);
        control_->sender_.emplace(std::move(sender));
        return {};
    }

    void stop() override {
        {
            std::lock_guard lock(control_->mutex_);
            ++control_->stops_;
        }
        control_->take_sender();
    }

private:
    std::uint32_t rate_;
    std::shared_ptr<FakeSourceControl> control_;
};

// A fake source at the given rate and its control.
inline std::pair<audio::AudioSourcePtr, std::shared_ptr<FakeSourceControl>> make_fake_source(std::uint32_t rate) {
    auto control = std::make_shared<FakeSourceControl>();
    return {std::make_unique<FakeAudioSource>(rate, control), control};
}

}  // namespace tolvarin::test
