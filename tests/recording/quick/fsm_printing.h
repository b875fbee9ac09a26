/*
 * Renders quick-record states, effects and transitions as text for GoogleTest to put in a failed
 * comparison. GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must stay in
 * the namespace of the types they print. A transition prints its next state through state_name and
 * its effects through the effect overload, as in "ignored, Idle: []".
 */
#pragma once

#include <ostream>
#include <variant>

#include "recording/quick/fsm_effect.h"
#include "recording/quick/fsm_state.h"
#include "recording/quick/transition.h"

// Readable failure messages for the quick-record vocabulary.
namespace tolvarin::quick {

inline const char* state_name(FsmState state) {
    switch (state) {
        case FsmState::Idle: return "Idle";
        case FsmState::Popup: return "Popup";
        case FsmState::Starting: return "Starting";
        case FsmState::Recording: return "Recording";
        case FsmState::Stopping: return "Stopping";
    }
    // Reached only by a value that matches no case above. With no default label, compilers can
    // warn when a new state lacks one.
    return "?";
}

inline void PrintTo(FsmState state, std::ostream* os) { *os << state_name(state); }

inline void PrintTo(const FsmEffect& effect, std::ostream* os) {
    // std::visit needs a callable for every alternative, so an effect added to the variant without
    // an overload here fails to compile.
    struct Printer {
        std::ostream* os;
        void operator()(const FsmEffect::ShowPopup&) const { *os << "ShowPopup"; }
        void operator()(const FsmEffect::HidePopup&) const { *os << "HidePopup"; }
        void operator()(const FsmEffect::Start& s) const {
            *os << "Start(" << (s.project ? *s.project : "<remembered>") << ", " << recording_type_wire(s.kind) << ")";
        }
        void operator()(const FsmEffect::Stop&) const { *os << "Stop"; }
        void operator()(const FsmEffect::ShowPill&) const { *os << "ShowPill"; }
        void operator()(const FsmEffect::HidePill&) const { *os << "HidePill"; }
    };
    std::visit(Printer{os}, effect.value);
}

inline void PrintTo(const Transition& t, std::ostream* os) {
    *os << (t.ignored ? "ignored, " : "") << state_name(t.next) << ": [";
    for (std::size_t i = 0; i < t.effects.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(t.effects[i], os);
    }
    *os << "]";
}

}  // namespace tolvarin::quick
