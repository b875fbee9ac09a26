#pragma once

#include <atomic>
#include <optional>

#include "recording/permissions/mic_permission.h"

namespace tolvarin::test {

// A microphone permission in the state the test sets. A request counts
// itself and, when the test chose an answer, moves the state to it.
class FakeMicPermission final : public MicPermission {
public:
    explicit FakeMicPermission(MicAuthorization state, std::optional<MicAuthorization> after_request = std::nullopt)
        : state_(state), after_request_(after_request) {}

    MicAuthorization status() override { return state_.load(); }
    bool request() override {
        ++requests_;
        if (after_request_) state_ = *after_request_;
        return state_.load() == MicAuthorization::Authorized;
    }

    int requests() const { return requests_.load(); }

private:
    std::atomic<MicAuthorization> state_;
    const std::optional<MicAuthorization> after_request_;
    std::atomic<int> requests_{0};
};

}  // namespace tolvarin::test
