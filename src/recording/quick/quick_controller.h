#pragma once

#include <memory>
#include <string>

#include "core/error/result.h"
#include "core/settings/recording_type.h"
#include "core/sync/mutex_protected.h"
#include "recording/quick/fsm_event.h"
#include "recording/quick/fsm_state.h"
#include "recording/quick/quick_core.h"
#include "recording/quick/shell.h"
#include "recording/quick/transition.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin::quick {

// Owns the quick-record flow: every quick-record event comes in here, the
// state machine decides, the popup and the pill follow the state, and starts
// and stops go to the core. One exists for the life of the program; any
// thread may call it.
class QuickController {
    struct Token {
        explicit Token() = default;
    };

public:
    // The answer of one dispatch: the step taken, and the failure of the
    // start that the step asked for (success when it asked for none).
    struct Dispatched {
        Transition transition;
        Result<void> start;
    };

    // Starts at Recording when the core records already, else at Idle, and
    // brings the windows in line at once, so a recording that runs at
    // start-up shows the pill.
    static std::shared_ptr<QuickController> create(std::shared_ptr<QuickCore> core, std::shared_ptr<Shell> shell);

    // Only through create().
    QuickController(Token, std::shared_ptr<QuickCore> core, std::shared_ptr<Shell> shell, FsmState initial);
    QuickController(const QuickController&) = delete;
    QuickController& operator=(const QuickController&) = delete;

    // The one road in. Steps the state machine, brings the windows in line,
    // then carries out a start or stop on the calling thread, outside every
    // lock, and feeds its outcome back in. A failed start or stop is sent to
    // the core's app_error (a stop that finds nothing recording is not).
    Dispatched dispatch_inner(FsmEvent event);

    // The popup's start button. AlreadyRecording when a start, a recording
    // or a stop is under way; otherwise the start's own result.
    Result<void> submit(std::string project, RecordingType kind);

    // The pill's stop button. NotRecording when the flow has neither a
    // recording nor a start or stop under way; otherwise success.
    Result<void> pill_stop();

    // A recorder status report from the event sink.
    void observe(const recording::recorder::RecordingStatus& status);

    // Shows or hides the popup and the pill to match the state, calling the
    // shell only for what changed, the popup before the pill.
    void reconcile();

    // Where the flow stands now.
    FsmState state() const;

private:
    // What the controller last asked the shell to show.
    struct Visible {
        bool popup = false;
        bool pill = false;
    };

    const std::shared_ptr<QuickCore> core_;
    const std::shared_ptr<Shell> shell_;

    // Lock order: `visible_`, then `state_`.
    //
    // `visible_` is held across the shell calls of a reconcile, so window
    // calls never interleave and the last reconcile reads the latest state.
    // `state_` is held only around one step or one read, never across a call
    // out. Starts and stops run outside both, so the status reports the core
    // sends while starting or stopping come back through observe() freely.
    sync::MutexProtected<Visible> visible_;
    sync::MutexProtected<FsmState> state_;
};

}  // namespace tolvarin::quick
