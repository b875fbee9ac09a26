#include "recording/quick/recording_fsm.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvarin::recording_fsm {
namespace {

using quick::FsmEffect;
using quick::FsmEvent;
using quick::FsmState;
using quick::Transition;

Transition ignored(FsmState state) { return Transition{.effects = {}, .ignored = true, .next = state}; }

// Effects are emplaced one by one rather than through an initializer list,
// which would copy a Start's project instead of moving it.
template <class... Effects>
Transition go(FsmState next, Effects&&... effects) {
    Transition t{.effects = {}, .ignored = false, .next = next};
    t.effects.reserve(sizeof...(Effects));
    (t.effects.emplace_back(std::forward<Effects>(effects)), ...);
    return t;
}

// A start asked for by the tray or the popup. From the popup it goes away
// first, so it is never on screen above the pill.
Transition start(FsmState state, std::optional<std::string> project, RecordingType kind) {
    switch (state) {
        case FsmState::Idle:
            return go(FsmState::Starting, FsmEffect::Start{std::move(project), kind});
        case FsmState::Popup:
            return go(FsmState::Starting, FsmEffect::HidePopup{}, FsmEffect::Start{std::move(project), kind});
        case FsmState::Starting:
        case FsmState::Recording:
        case FsmState::Stopping:
            break;
    }
    return ignored(state);
}

// The user asked for a stop: only a running recording, and only once.
Transition stop(FsmState state) {
    if (state == FsmState::Recording) return go(FsmState::Stopping, FsmEffect::Stop{});
    return ignored(state);
}

struct Step {
    FsmState state;

    Transition operator()(FsmEvent::Toggle) const {
        switch (state) {
            case FsmState::Idle: return go(FsmState::Popup, FsmEffect::ShowPopup{});
            case FsmState::Popup: return go(FsmState::Idle, FsmEffect::HidePopup{});
            case FsmState::Recording: return stop(state);
            case FsmState::Starting:
            case FsmState::Stopping: break;
        }
        return ignored(state);
    }

    Transition operator()(FsmEvent::HotCorner) const {
        if (state == FsmState::Idle) return go(FsmState::Popup, FsmEffect::ShowPopup{});
        return ignored(state);
    }

    Transition operator()(FsmEvent::StartRequested event) const {
        return start(state, std::move(event.project), event.kind);
    }

    Transition operator()(FsmEvent::StopRequested) const { return stop(state); }

    Transition operator()(FsmEvent::Submit event) const { return start(state, std::move(event.project), event.kind); }

    Transition operator()(FsmEvent::Cancel) const {
        if (state == FsmState::Popup) return go(FsmState::Idle, FsmEffect::HidePopup{});
        return ignored(state);
    }

    Transition operator()(FsmEvent::PillStop) const { return stop(state); }

    // A status report may have moved to Recording before the controller's
    // own answer arrives; then there is nothing left to do.
    Transition operator()(FsmEvent::Started event) const {
        switch (state) {
            case FsmState::Starting:
                return event.ok ? go(FsmState::Recording, FsmEffect::ShowPill{}) : go(FsmState::Idle);
            case FsmState::Recording: return go(FsmState::Recording);
            case FsmState::Idle:
            case FsmState::Popup:
            case FsmState::Stopping: break;
        }
        return ignored(state);
    }

    Transition operator()(FsmEvent::Stopped) const {
        switch (state) {
            case FsmState::Stopping: return go(FsmState::Idle, FsmEffect::HidePill{});
            case FsmState::Idle: return go(FsmState::Idle);
            case FsmState::Popup:
            case FsmState::Starting:
            case FsmState::Recording: break;
        }
        return ignored(state);
    }

    // Recordings started or stopped by another road (the main window, quit,
    // a lost microphone) are picked up here.
    Transition operator()(FsmEvent::Observed event) const {
        if (event.recording) {
            switch (state) {
                case FsmState::Idle:
                case FsmState::Starting: return go(FsmState::Recording, FsmEffect::ShowPill{});
                case FsmState::Popup: return go(FsmState::Recording, FsmEffect::HidePopup{}, FsmEffect::ShowPill{});
                case FsmState::Recording: return go(FsmState::Recording);
                case FsmState::Stopping: break;
            }
            return ignored(state);
        }
        switch (state) {
            case FsmState::Idle: return go(FsmState::Idle);
            case FsmState::Recording:
            case FsmState::Stopping: return go(FsmState::Idle, FsmEffect::HidePill{});
            // The popup stays open, and a start in flight is awaited.
            case FsmState::Popup:
            case FsmState::Starting: break;
        }
        return ignored(state);
    }
};

}  // namespace

quick::Transition step(quick::FsmState state, quick::FsmEvent event) {
    return std::visit(Step{state}, std::move(event.value));
}

}  // namespace tolvarin::recording_fsm
