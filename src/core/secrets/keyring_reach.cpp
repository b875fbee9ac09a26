#include "core/secrets/keyring_reach.h"

#include <utility>

namespace tolvarin::secrets {

bool KeyringReach::usable() {
    if (state_ == State::Answering) return true;
    const auto now = std::chrono::steady_clock::now();
    if (state_ != State::NotAskedYet && !asked_again_ && now - since_ < retry_after_) return false;
    const State before = state_;
    asked_again_ = false;
    switch (probe_()) {
        case KeyringProbe::Answers:
            state_ = State::Answering;
            returned_ = before == State::Silent || before == State::Absent;
            answered_once_ = true;
            return true;
        case KeyringProbe::Silent: state_ = State::Silent; break;
        // What a keyring that answered earlier holds is still there.
        case KeyringProbe::Absent: state_ = answered_once_ ? State::Silent : State::Absent; break;
    }
    since_ = now;
    return false;
}

void KeyringReach::note_silence() {
    state_ = State::Silent;
    since_ = std::chrono::steady_clock::now();
}

void KeyringReach::ask_again() {
    // Only for the next call: a keyring that answers now is asked anyway,
    // and one that fails that call is left alone again.
    asked_again_ = out_of_reach();
}

bool KeyringReach::take_return() { return std::exchange(returned_, false); }

}  // namespace tolvarin::secrets
