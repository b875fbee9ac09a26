/*
 * Runs quick-record events through the state machine and turns its answers into window and core
 * calls. An event enters at dispatch_inner, which steps the stored state, lets reconcile compare
 * the wanted windows with those last requested, then performs a Start or Stop effect. The core's
 * answer re-enters as a Started or Stopped event, which takes the flow out of Starting or Stopping
 * unless a status report did so first.
 */
#include "recording/quick/quick_controller.h"

#include <utility>
#include <variant>

#include "recording/quick/recording_fsm.h"

namespace tolvarin::quick {

std::shared_ptr<QuickController> QuickController::create(std::shared_ptr<QuickCore> core,
                                                         std::shared_ptr<Shell> shell) {
    const FsmState initial = core->status().recording ? FsmState::Recording : FsmState::Idle;
    auto controller = std::make_shared<QuickController>(Token{}, std::move(core), std::move(shell), initial);
    // Both visibility flags start false, so from Idle this calls nothing and from Recording it
    // just shows the pill.
    controller->reconcile();
    return controller;
}

QuickController::QuickController(Token, std::shared_ptr<QuickCore> core, std::shared_ptr<Shell> shell,
                                 FsmState initial)
    : core_(std::move(core)), shell_(std::move(shell)), state_(initial) {}

QuickController::Dispatched QuickController::dispatch_inner(FsmEvent event) {
    // Reading, stepping and storing the state share one lock, so two racing submits cannot both
    // leave Idle: the second sees Starting and is ignored.
    Transition transition = state_.with_locked([&](FsmState& state) {
        Transition t = recording_fsm::step(state, std::move(event));
        state = t.next;
        return t;
    });

    reconcile();

    // The window effects are already carried out: reconcile derives the
    // windows from the state.
    Result<void> start_result;
    for (const FsmEffect& effect : transition.effects) {
        if (const auto* start = std::get_if<FsmEffect::Start>(&effect.value)) {
            Result<void> started = start->project ? core_->start_with(*start->project, start->kind) : core_->start();
            if (!started) {
                core_->app_error(started.error());
                start_result = std::move(started);
            }
            // The recursion ends one level down, since a Started event yields no Start or Stop
            // effect.
            dispatch_inner(FsmEvent::Started{.ok = start_result.has_value()});
        } else if (std::holds_alternative<FsmEffect::Stop>(effect.value)) {
            // A recording that ended by another road before this stop is not
            // news to the user.
            if (Result<void> stopped = core_->stop();
                !stopped && stopped.error().kind() != AppError::Kind::NotRecording) {
                core_->app_error(stopped.error());
            }
            dispatch_inner(FsmEvent::Stopped{});
        }
    }
    return Dispatched{.transition = std::move(transition), .start = std::move(start_result)};
}

Result<void> QuickController::submit(std::string project, RecordingType kind) {
    Dispatched d = dispatch_inner(FsmEvent::Submit{.project = std::move(project), .kind = kind});
    if (d.transition.ignored) return fail(AppError(AppError::Kind::AlreadyRecording));
    return std::move(d.start);
}

Result<void> QuickController::pill_stop() {
    const Transition t = dispatch_inner(FsmEvent::PillStop{}).transition;
    // An ignored step leaves `next` at the current state, so a press during Starting or Stopping
    // counts as success, while Idle and Popup give NotRecording.
    if (t.ignored && (t.next == FsmState::Idle || t.next == FsmState::Popup)) {
        return fail(AppError(AppError::Kind::NotRecording));
    }
    return {};
}

void QuickController::observe(const recording::recorder::RecordingStatus& status) {
    dispatch_inner(FsmEvent::Observed{.recording = status.recording});
}

void QuickController::reconcile() {
    auto visible = visible_.lock();
    // Read only once visible_ is held: a state read earlier could be stale when the lock is won,
    // and bring back a pill another thread had just hidden.
    const FsmState state = this->state();
    const bool popup = state == FsmState::Popup;
    const bool pill = state == FsmState::Recording || state == FsmState::Stopping;

    if (visible->popup != popup) {
        if (popup) shell_->show_popup();
        else shell_->hide_popup();
    }
    if (visible->pill != pill) {
        if (pill) shell_->show_pill();
        else shell_->hide_pill();
    }
    *visible = Visible{.popup = popup, .pill = pill};
}

FsmState QuickController::state() const {
    return state_.with_locked([](FsmState state) { return state; });
}

}  // namespace tolvarin::quick
