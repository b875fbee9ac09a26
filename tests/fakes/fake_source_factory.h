#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_source.h"
#include "fakes/fake_audio_source.h"

namespace tolvarin::test {

// Opens FakeAudioSources, or fails with the error the test set. Keeps the
// control of every source it opened so the test can play the capture
// (push blocks, lose the input). `Error` is AppError for the microphone and
// SystemAudioUnavailable for the system sound.
template <class Error>
class FakeSourceFactory {
public:
    explicit FakeSourceFactory(std::uint32_t rate = 48000) : rate_(rate) {}

    std::expected<audio::AudioSourcePtr, Error> open() {
        std::lock_guard lock(mutex_);
        ++opens_;
        if (error_) return std::unexpected(*error_);
        auto [source, control] = make_fake_source(rate_);
        if (start_error_) control->fail_start_with(*start_error_);
        opened_.push_back(std::move(control));
        return std::move(source);
    }

    // Nothing: opening succeeds again.
    void fail_with(std::optional<Error> error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }

    // The sources opened from now on fail to start with `error` (a device
    // that opens and then cannot deliver); nothing: they start again.
    void fail_starts_with(std::optional<AppError> error) {
        std::lock_guard lock(mutex_);
        start_error_ = std::move(error);
    }

    int opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    std::vector<std::shared_ptr<FakeSourceControl>> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // The control of the source opened last; null when none was.
    std::shared_ptr<FakeSourceControl> last() const {
        std::lock_guard lock(mutex_);
        return opened_.empty() ? nullptr : opened_.back();
    }

private:
    mutable std::mutex mutex_;
    std::uint32_t rate_;
    std::optional<Error> error_;
    std::optional<AppError> start_error_;
    int opens_ = 0;
    std::vector<std::shared_ptr<FakeSourceControl>> opened_;
};

}  // namespace tolvarin::test
