#pragma once

#include <vector>

#include "recording/quick/fsm_effect.h"
#include "recording/quick/fsm_state.h"

namespace tolvarin::quick {

// The answer of one step of the quick-record flow.
struct Transition {
    // Zero, one or two effects, to be carried out in this order.
    std::vector<FsmEffect> effects;
    // The event means nothing in the current state: `next` is that state
    // and `effects` is empty.
    bool ignored = false;
    FsmState next = FsmState::Idle;

    friend bool operator==(const Transition&, const Transition&) = default;
};

}  // namespace tolvarin::quick
