#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/system/system_audio_unavailable.h"

namespace tolvarin::audio::mixed {

// Whether system audio flows into the mix, and why not when it does not.
// Copies share one state.
class SystemStatusHandle {
public:
    SystemStatusHandle() : state_(std::make_shared<State>()) {}

    bool system_active() const { return state_->active.load(); }
    void set_system_active(bool active) { state_->active.store(active); }

    std::optional<system::SystemAudioUnavailable> fallback_reason() const {
        std::lock_guard lock(state_->mutex);
        return state_->reason;
    }
    void set_fallback_reason(system::SystemAudioUnavailable reason) {
        std::lock_guard lock(state_->mutex);
        state_->reason = std::move(reason);
    }

private:
    struct State {
        std::atomic<bool> active{false};
        mutable std::mutex mutex;
        std::optional<system::SystemAudioUnavailable> reason;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tolvarin::audio::mixed
