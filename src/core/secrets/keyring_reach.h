#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/secrets/secret_service_probe.h"

namespace tolvarin::secrets {

// What the key store knows of the desktop's keyring now, the one answer
// that every read and write of a secret consults:
//
// - not asked yet: the first call probes it;
// - answering: calls go to it;
// - silent since a moment: a probe or a call went unanswered. It may hold
//   secrets, so a secret that keys.json does not hold reads as
//   "keyring_failed", never as missing;
// - absent since a moment: no Secret Service is there to answer, and none
//   answered earlier in this run. Secrets live in keys.json alone.
//
// A keyring that is silent or absent is left alone for `retry_after` and
// then probed again, so that one that hangs costs one bounded wait now and
// then instead of a long wait on every call; work the user started probes it
// again at once (ask_again). A keyring that answered once in this run and
// then has no service on the bus is silent, not absent: what it holds is
// still there, out of reach.
//
// Not locked itself: the store calls it under its own lock.
class KeyringReach {
public:
    enum class State { NotAskedYet, Answering, Silent, Absent };

    KeyringReach(std::function<KeyringProbe()> probe, std::chrono::steady_clock::duration retry_after)
        : probe_(std::move(probe)), retry_after_(retry_after) {}

    // Whether to call the keyring now; probes it (a bounded wait) when it
    // is not asked yet, or was silent or absent a while ago or before
    // ask_again().
    bool usable();
    // A call went unanswered: silent from now on, until a probe answers.
    void note_silence();
    // Work the user started needs a secret: the next call probes a keyring
    // that was silent or absent instead of leaving it alone.
    void ask_again();

    State state() const { return state_; }
    // Whether the keyring was silent or absent when last asked.
    bool out_of_reach() const { return state_ == State::Silent || state_ == State::Absent; }
    // Whether a secret that keys.json does not hold may be in the keyring,
    // out of reach now.
    bool may_hold_unread_secrets() const { return state_ == State::Silent; }
    // Whether the last usable() found the keyring answering after it was
    // silent or absent; reading it clears it.
    bool take_return();

private:
    std::function<KeyringProbe()> probe_;
    std::chrono::steady_clock::duration retry_after_;
    State state_ = State::NotAskedYet;
    std::chrono::steady_clock::time_point since_{};
    bool asked_again_ = false;
    bool answered_once_ = false;
    bool returned_ = false;
};

}  // namespace tolvarin::secrets
