#include "shell/tray/tray_actions.h"

namespace tolvarin::shell::tray {

namespace {

TrayOutcome quit(quick::QuickController& controller, quick::QuickCore& core) {
    if (!core.status().recording) return TrayOutcome::Quit;
    // The same road as Stop: the controller finishes the recording (the
    // mixer and the encoder drained, the file renamed, its job queued),
    // reports a failure and hides the pill, all before the program ends.
    if (!controller.dispatch_inner(quick::FsmEvent::StopRequested{}).transition.ignored) return TrayOutcome::Quit;
    // The controller has not yet heard of a recording another road started
    // a moment ago: the core stops it the same way.
    auto stopped = core.stop();
    // A recording that ended on its own meanwhile is no failure to show.
    if (!stopped && stopped.error().kind() != AppError::Kind::NotRecording) core.app_error(stopped.error());
    return TrayOutcome::Quit;
}

}  // namespace

TrayOutcome handle(quick::QuickController& controller, quick::QuickCore& core, const TrayItem& item) {
    struct Visitor {
        quick::QuickController& controller;
        quick::QuickCore& core;

        TrayOutcome operator()(const TrayItem::Open&) const { return TrayOutcome::ShowMain; }
        TrayOutcome operator()(const TrayItem::Start&) const {
            (void)controller.dispatch_inner(quick::FsmEvent::StartRequested{});
            return TrayOutcome::Nothing;
        }
        TrayOutcome operator()(const TrayItem::StartIn& s) const {
            (void)controller.dispatch_inner(quick::FsmEvent::StartRequested{s.project, s.kind});
            return TrayOutcome::Nothing;
        }
        TrayOutcome operator()(const TrayItem::Stop&) const {
            (void)controller.dispatch_inner(quick::FsmEvent::StopRequested{});
            return TrayOutcome::Nothing;
        }
        TrayOutcome operator()(const TrayItem::Quit&) const { return quit(controller, core); }
    };
    return std::visit(Visitor{controller, core}, item.value);
}

}  // namespace tolvarin::shell::tray
