#pragma once

#include "recording/quick/fsm_event.h"
#include "recording/quick/fsm_state.h"
#include "recording/quick/transition.h"

namespace tolvarin::recording_fsm {

// Every decision of the quick-record flow: the next state and what to do,
// for any state and event. Pure and total; it reads no clock and touches no
// window. A project name that ends up in a Start effect is moved there, not
// copied; the project of an ignored event goes away with the event.
quick::Transition step(quick::FsmState state, quick::FsmEvent event);

}  // namespace tolvarin::recording_fsm
