/*
 * Drives QuickController against a fake core and a shell that logs its calls. The tests send
 * events through dispatch_inner, submit, pill_stop and observe, then compare the controller's
 * state, the starts, stops and errors the core received, and the order of the window calls. A
 * start or stop completes inside the call that caused it, so the checks follow directly without
 * waiting. Hooks in the fake core run while a start is under way, which lets a test call back into
 * the controller in the middle of one, from the same thread or another.
 */
#include "recording/quick/quick_controller.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_quick_core.h"
#include "recording/quick/fsm_printing.h"
#include "recording/quick/recording_shell.h"

namespace tolvarin::quick {
namespace {

using test::FakeQuickCore;
using test::RecordingShell;
using Calls = std::vector<std::string>;

// Builds a status report in which only the recording flag is set; the other fields keep their
// defaults.
recording::recorder::RecordingStatus status(bool recording) {
    recording::recorder::RecordingStatus s;
    s.recording = recording;
    return s;
}

// A controller wired to its fakes. The controller's initializer reads core and shell, and members
// are initialized in declaration order, so controller must stay declared last.
struct Flow {
    explicit Flow(bool recording = false)
        : core(std::make_shared<FakeQuickCore>(recording)),
          shell(std::make_shared<RecordingShell>()),
          controller(QuickController::create(core, shell)) {}

    std::shared_ptr<FakeQuickCore> core;
    std::shared_ptr<RecordingShell> shell;
    std::shared_ptr<QuickController> controller;
};

TEST(QuickController, CreatedWhileRecordingShowsThePillOnce) {
    Flow flow(/*recording=*/true);
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    EXPECT_EQ(flow.shell->calls(), Calls{"show_pill"});

    // The reports that follow change nothing on screen.
    flow.controller->observe(status(true));
    // Reconciling while the core still records must be as quiet as the repeated report above: a
    // second show_pill here would break the strict show and hide alternation.
    flow.controller->reconcile();
    EXPECT_EQ(flow.shell->calls(), Calls{"show_pill"});
}

TEST(QuickController, CreatedIdleShowsNothing) {
    Flow flow;
    EXPECT_EQ(flow.controller->state(), FsmState::Idle);
    EXPECT_TRUE(flow.shell->calls().empty());
}

// Follows one recording from hotkey to pill. Submitting in Popup hides the popup and starts; the
// successful start then shows the pill, all before submit returns. Stopping works the same way:
// the state passes through Stopping and is already Idle when pill_stop returns.
TEST(QuickController, PopupSubmitRecordsAndPillStopEndsIt) {
    Flow flow;
    flow.controller->dispatch_inner(FsmEvent::Toggle{});
    EXPECT_EQ(flow.controller->state(), FsmState::Popup);

    ASSERT_TRUE(flow.controller->submit("Acme", RecordingType::Brainstorm).has_value());
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    EXPECT_EQ(flow.core->starts(),
              (std::vector<FakeQuickCore::StartCall>{{.project = "Acme", .kind = RecordingType::Brainstorm}}));

    ASSERT_TRUE(flow.controller->pill_stop().has_value());
    EXPECT_EQ(flow.controller->state(), FsmState::Idle);
    EXPECT_EQ(flow.core->stops(), 1);
    EXPECT_EQ(flow.shell->calls(), (Calls{"show_popup", "hide_popup", "show_pill", "hide_pill"}));
    EXPECT_TRUE(flow.core->errors().empty());
}

TEST(QuickController, TrayStartWithoutProjectUsesTheRememberedOne) {
    Flow flow;
    const auto d = flow.controller->dispatch_inner(FsmEvent::StartRequested{.project = std::nullopt,
                                                                            .kind = RecordingType::Prompt});
    EXPECT_TRUE(d.start.has_value());
    // The inner braces make one default-built StartCall, not an empty list. So exactly one start
    // is expected, with no project: the controller hands the gap on to the core instead of filling
    // it in.
    EXPECT_EQ(flow.core->starts(), std::vector<FakeQuickCore::StartCall>{{}});
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    EXPECT_EQ(flow.shell->calls(), Calls{"show_pill"});
}

// The state machine merely ignores a submit while recording; the controller turns that into an
// AlreadyRecording answer for the caller. Nothing goes to the core's error list, so the refusal is
// told once, through the return value.
TEST(QuickController, SubmitWhileRecordingIsAlreadyRecordingAndStartsNothing) {
    Flow flow(/*recording=*/true);
    const Result<void> answer = flow.controller->submit("Acme", RecordingType::Meeting);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), AppError::Kind::AlreadyRecording);
    EXPECT_TRUE(flow.core->starts().empty());
    EXPECT_TRUE(flow.core->errors().empty());
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    EXPECT_EQ(flow.shell->calls(), Calls{"show_pill"});
}

TEST(QuickController, ToggleWhileRecordingStopsAndHidesThePill) {
    struct Case {
        const char* name;
        // What the fake core answers when asked to stop; {} is success.
        Result<void> stop_answer;
        // The errors the core is expected to have been handed afterwards.
        std::vector<AppError> reported;
    };
    const AppError io = AppError::io("NotFound");
    const Case cases[] = {
        {"stopped", {}, {}},
        // The recording already ended by another road: not news to the user.
        {"nothing to stop", fail(AppError(AppError::Kind::NotRecording)), {}},
        {"stop failed", fail(io), {io}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow flow(/*recording=*/true);
        flow.core->answer_stops(c.stop_answer);
        const auto d = flow.controller->dispatch_inner(FsmEvent::Toggle{});
        // The dispatch returns the transition the toggle itself caused, which ends in Stopping.
        // The stop has also finished by now, so the controller's own state, checked below, is
        // already Idle.
        EXPECT_EQ(d.transition.next, FsmState::Stopping);
        EXPECT_TRUE(d.start.has_value());  // a stop failure is not a start result
        EXPECT_EQ(flow.core->stops(), 1);
        EXPECT_EQ(flow.core->errors(), c.reported);
        // Idle in all three cases: even a failed stop ends the flow and hides the pill, so the
        // user is not left with a pill that belongs to no state.
        EXPECT_EQ(flow.controller->state(), FsmState::Idle);
        EXPECT_EQ(flow.shell->calls(), (Calls{"show_pill", "hide_pill"}));
    }
}

// A failed start takes two ways out: it is reported to the core and returned to the caller. The
// state goes from Starting straight back to Idle with no window effect, which is why no show_pill
// or hide_pill appears in either log.
TEST(QuickController, FailedStartIsReportedAnsweredAndLeavesBothWindowsHidden) {
    const AppError denied(AppError::Kind::MicPermissionDenied);

    // From the popup: the popup goes away, the pill never shows.
    {
        Flow flow;
        flow.core->answer_starts(fail(denied));
        flow.controller->dispatch_inner(FsmEvent::Toggle{});
        const Result<void> answer = flow.controller->submit("Acme", RecordingType::Prompt);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), denied);
        EXPECT_EQ(flow.core->errors(), std::vector<AppError>{denied});
        EXPECT_EQ(flow.core->starts(),
                  (std::vector<FakeQuickCore::StartCall>{{.project = "Acme", .kind = RecordingType::Prompt}}));
        EXPECT_EQ(flow.controller->state(), FsmState::Idle);
        EXPECT_EQ(flow.shell->calls(), (Calls{"show_popup", "hide_popup"}));
    }
    // From the tray: the answer comes back through the dispatch.
    {
        Flow flow;
        flow.core->answer_starts(fail(denied));
        const auto d = flow.controller->dispatch_inner(FsmEvent::StartRequested{});
        ASSERT_FALSE(d.start.has_value());
        EXPECT_EQ(d.start.error(), denied);
        EXPECT_EQ(flow.core->errors(), std::vector<AppError>{denied});
        EXPECT_EQ(flow.controller->state(), FsmState::Idle);
        EXPECT_TRUE(flow.shell->calls().empty());
    }
}

// The report arrives while the controller is still inside the core's start. It moves Starting to
// Recording and shows the pill; the start's own success then finds Recording already there and
// adds no effect, so show_pill appears once. A non-recursive lock held across the start would
// deadlock here.
TEST(QuickController, StatusReportFromInsideStartOnTheSameThread) {
    Flow flow;
    // Held weakly because the hook is kept by the core: a strong pointer there would let the core
    // keep the controller alive.
    std::weak_ptr<QuickController> weak = flow.controller;
    flow.core->set_start_hook([weak] {
        if (auto controller = weak.lock()) controller->observe(status(true));
    });

    flow.controller->dispatch_inner(FsmEvent::Toggle{});
    ASSERT_TRUE(flow.controller->submit("Acme", RecordingType::Meeting).has_value());
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    EXPECT_EQ(flow.shell->calls(), (Calls{"show_popup", "hide_popup", "show_pill"}));
}

// The core reports from another thread while the start blocks waiting for
// that report to be handled: any controller lock held across the start
// would leave the report stuck.
TEST(QuickController, StatusReportFromAnotherThreadWhileStartBlocks) {
    Flow flow;
    std::weak_ptr<QuickController> weak = flow.controller;
    bool handled_during_start = false;
    std::thread reporter;
    flow.core->set_start_hook([&] {
        // A packaged_task's future does not block when destroyed. One from std::async would wait
        // for the report inside the hook, and a stuck report would then hang the test instead of
        // failing it.
        std::packaged_task<void()> report([weak] {
            if (auto controller = weak.lock()) controller->observe(status(true));
        });
        auto done = report.get_future();
        reporter = std::thread(std::move(report));
        // The time limit turns a deadlock into a failure: if the report cannot get through, the
        // wait gives up with false, the start returns, and the late report can still finish for
        // the join below.
        handled_during_start = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });

    ASSERT_TRUE(flow.controller->submit("Acme", RecordingType::Meeting).has_value());
    // Needed before the flag checks are final and before reporter goes out of scope, since
    // destroying a joinable std::thread terminates the program.
    reporter.join();
    EXPECT_TRUE(handled_during_start);
    EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    // Submitted from Idle, so there was no popup to hide.
    EXPECT_EQ(flow.shell->calls(), Calls{"show_pill"});
}

TEST(QuickController, PillStopAnswersNotRecordingOnlyWithoutARecordingUnderWay) {
    // Idle and Popup: nothing to stop, and the popup stays open.
    {
        Flow flow;
        const Result<void> answer = flow.controller->pill_stop();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind(), AppError::Kind::NotRecording);

        flow.controller->dispatch_inner(FsmEvent::Toggle{});
        const Result<void> in_popup = flow.controller->pill_stop();
        ASSERT_FALSE(in_popup.has_value());
        EXPECT_EQ(in_popup.error().kind(), AppError::Kind::NotRecording);
        EXPECT_EQ(flow.controller->state(), FsmState::Popup);
        EXPECT_EQ(flow.shell->calls(), Calls{"show_popup"});
        EXPECT_EQ(flow.core->stops(), 0);
    }
    // Starting: ignored, but a recording is on its way, so no error.
    {
        Flow flow;
        std::weak_ptr<QuickController> weak = flow.controller;
        // The outer optional tells whether the hook ran at all; the inner result is what pill_stop
        // answered.
        std::optional<Result<void>> while_starting;
        flow.core->set_start_hook([&] {
            if (auto controller = weak.lock()) while_starting = controller->pill_stop();
        });
        flow.controller->dispatch_inner(FsmEvent::StartRequested{});
        ASSERT_TRUE(while_starting.has_value());
        EXPECT_TRUE(while_starting->has_value());
        // The ignored stop is not remembered for later either: the start completes and the
        // recording goes on.
        EXPECT_EQ(flow.core->stops(), 0);
        EXPECT_EQ(flow.controller->state(), FsmState::Recording);
    }
}

// Events from many threads at once: whatever order they land in, the shell
// sees strictly alternating show and hide calls for each window, and the
// windows end as the final state wants them.
TEST(QuickController, ConcurrentEventsKeepTheWindowsInStepWithTheState) {
    Flow flow;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // Adding t shifts each thread by one event, so the threads begin on different
                // cases (0, 1, 2 and 3) and overlap in different mixtures.
                switch ((i + t) % 6) {
                    case 0: flow.controller->dispatch_inner(FsmEvent::Toggle{}); break;
                    case 1: flow.controller->dispatch_inner(FsmEvent::Cancel{}); break;
                    case 2: flow.controller->observe(status(true)); break;
                    case 3: flow.controller->observe(status(false)); break;
                    case 4: (void)flow.controller->pill_stop(); break;
                    case 5: (void)flow.controller->submit("Acme", RecordingType::Meeting); break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Replays the log as two visibility flags. std::exchange returns the flag's old value, so a
    // show expects false and a hide expects true; two shows in a row, or a hide with nothing
    // shown, fail at that call.
    bool popup = false;
    bool pill = false;
    for (const std::string& call : flow.shell->calls()) {
        SCOPED_TRACE(call);
        if (call == "show_popup") {
            EXPECT_FALSE(std::exchange(popup, true));
        } else if (call == "hide_popup") {
            EXPECT_TRUE(std::exchange(popup, false));
        } else if (call == "show_pill") {
            EXPECT_FALSE(std::exchange(pill, true));
        } else if (call == "hide_pill") {
            EXPECT_TRUE(std::exchange(pill, false));
        }
    }
    const FsmState state = flow.controller->state();
    EXPECT_EQ(popup, state == FsmState::Popup);
    // Stopping still counts as visible, because the pill is hidden by the transition out of
    // Stopping, not by the one into it.
    EXPECT_EQ(pill, state == FsmState::Recording || state == FsmState::Stopping);
}

}  // namespace
}  // namespace tolvarin::quick
