/*
 * Checks recording_fsm::step as a pure table: a state and an event go in, and a transition with
 * the next state, the effects and an ignored flag comes out. One test walks all pairs of state and
 * event and compares whole transitions. The other two look inside the Start effect, at a missing
 * project and at how the project text is carried. No effect is carried out here, so neither a core
 * nor a shell is needed.
 */
#include "recording/quick/recording_fsm.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording/quick/fsm_printing.h"

namespace tolvarin::quick {
namespace {

using S = FsmState;
using E = FsmEvent;
using F = FsmEffect;

// The order is part of the table below: answers[i] belongs to kStates[i].
constexpr std::array kStates = {S::Idle, S::Popup, S::Starting, S::Recording, S::Stopping};

// The event has no meaning in this state: the state stays and nothing is to be done.
Transition ignored(S state) { return Transition{.effects = {}, .ignored = true, .next = state}; }
// An accepted event. The next state may equal the current one: go(S::Recording) from Recording has
// no effects either, but differs from ignored(S::Recording) in its flag.
Transition go(S next, std::vector<FsmEffect> effects = {}) {
    return Transition{.effects = std::move(effects), .ignored = false, .next = next};
}

TEST(RecordingFsm, EveryCellOfTheTable) {
    struct Row {
        const char* event_name;
        // A factory, not a stored event, so that every cell gets a fresh one; step may move the
        // project text out of the event it is given.
        std::function<FsmEvent()> event;
        // One answer per state, in the order Idle, Popup, Starting, Recording, Stopping.
        std::array<Transition, 5> answers;
    };
    const F::Start start_acme{.project = "Acme", .kind = RecordingType::Brainstorm};
    const F::Start start_submit{.project = "Inbox", .kind = RecordingType::Prompt};

    // Effects are listed in the order they are to be carried out, so HidePopup stands before
    // Start. Some cells depend on reports overtaking each other: a start result that arrives in
    // Recording, even a failed one, leaves the state there without effects because a status report
    // got there first. An idle report during Starting is ignored, since the recording has not
    // begun yet, while in Stopping it ends the flow just as Stopped does.
    const Row rows[] = {
        {"Toggle", [] { return E::Toggle{}; },
         {go(S::Popup, {F::ShowPopup{}}), go(S::Idle, {F::HidePopup{}}), ignored(S::Starting),
          go(S::Stopping, {F::Stop{}}), ignored(S::Stopping)}},
        {"HotCorner", [] { return E::HotCorner{}; },
         {go(S::Popup, {F::ShowPopup{}}), ignored(S::Popup), ignored(S::Starting), ignored(S::Recording),
          ignored(S::Stopping)}},
        {"StartRequested", [] { return E::StartRequested{.project = "Acme", .kind = RecordingType::Brainstorm}; },
         {go(S::Starting, {start_acme}), go(S::Starting, {F::HidePopup{}, start_acme}), ignored(S::Starting),
          ignored(S::Recording), ignored(S::Stopping)}},
        {"StopRequested", [] { return E::StopRequested{}; },
         {ignored(S::Idle), ignored(S::Popup), ignored(S::Starting), go(S::Stopping, {F::Stop{}}),
          ignored(S::Stopping)}},
        {"Submit", [] { return E::Submit{.project = "Inbox", .kind = RecordingType::Prompt}; },
         {go(S::Starting, {start_submit}), go(S::Starting, {F::HidePopup{}, start_submit}), ignored(S::Starting),
          ignored(S::Recording), ignored(S::Stopping)}},
        {"Cancel", [] { return E::Cancel{}; },
         {ignored(S::Idle), go(S::Idle, {F::HidePopup{}}), ignored(S::Starting), ignored(S::Recording),
          ignored(S::Stopping)}},
        {"PillStop", [] { return E::PillStop{}; },
         {ignored(S::Idle), ignored(S::Popup), ignored(S::Starting), go(S::Stopping, {F::Stop{}}),
          ignored(S::Stopping)}},
        {"Started ok", [] { return E::Started{.ok = true}; },
         {ignored(S::Idle), ignored(S::Popup), go(S::Recording, {F::ShowPill{}}), go(S::Recording),
          ignored(S::Stopping)}},
        {"Started failed", [] { return E::Started{.ok = false}; },
         {ignored(S::Idle), ignored(S::Popup), go(S::Idle), go(S::Recording), ignored(S::Stopping)}},
        {"Stopped", [] { return E::Stopped{}; },
         {go(S::Idle), ignored(S::Popup), ignored(S::Starting), ignored(S::Recording),
          go(S::Idle, {F::HidePill{}})}},
        {"Observed recording", [] { return E::Observed{.recording = true}; },
         {go(S::Recording, {F::ShowPill{}}), go(S::Recording, {F::HidePopup{}, F::ShowPill{}}),
          go(S::Recording, {F::ShowPill{}}), go(S::Recording), ignored(S::Stopping)}},
        {"Observed idle", [] { return E::Observed{.recording = false}; },
         {go(S::Idle), ignored(S::Popup), ignored(S::Starting), go(S::Idle, {F::HidePill{}}),
          go(S::Idle, {F::HidePill{}})}},
    };

    int cells = 0;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < kStates.size(); ++i) {
            SCOPED_TRACE(std::string(row.event_name) + " in " + state_name(kStates[i]));
            EXPECT_EQ(recording_fsm::step(kStates[i], row.event()), row.answers[i]);
            ++cells;
        }
    }
    // 12 events times 5 states. Adding or dropping a row or a state changes the count, so this
    // number has to be updated with the table.
    EXPECT_EQ(cells, 60);
}

TEST(RecordingFsm, StartRequestedWithoutProjectStartsIntoTheRememberedOne) {
    const Transition t = recording_fsm::step(S::Idle, E::StartRequested{.project = std::nullopt,
                                                                         .kind = RecordingType::Meeting});
    // Asserted, not merely expected, because the next line indexes the first effect.
    ASSERT_EQ(t.effects.size(), 1u);
    const auto* start = std::get_if<F::Start>(&t.effects[0].value);
    ASSERT_NE(start, nullptr);
    // The state machine passes the empty project through; it neither picks one nor refuses the
    // start.
    EXPECT_FALSE(start->project.has_value());
}

// The project text travels from the event into the effect without a copy:
// the very buffer the caller built arrives in the Start effect.
TEST(RecordingFsm, ProjectMovesIntoTheStartEffect) {
    struct Case {
        const char* name;
        S state;
        // Chooses the event: Submit when true, StartRequested when false.
        bool submit;
    };
    const Case cases[] = {
        {"Submit from Idle", S::Idle, true},
        {"Submit from Popup", S::Popup, true},
        {"StartRequested from Idle", S::Idle, false},
        {"StartRequested from Popup", S::Popup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string project(200, 'p');  // far beyond the small-string buffer
        // Taken before the move. A moved std::string of this length hands over its heap buffer, so
        // the address stays the same; a short one would live inside the object and change address
        // with each move.
        const char* buffer = project.data();
        FsmEvent event = c.submit ? FsmEvent(E::Submit{.project = std::move(project), .kind = RecordingType::Meeting})
                                  : FsmEvent(E::StartRequested{.project = std::move(project),
                                                               .kind = RecordingType::Meeting});
        const Transition t = recording_fsm::step(c.state, std::move(event));
        // Start is the last effect in every case: from Popup it follows HidePopup, from Idle it
        // stands alone.
        const auto* start = std::get_if<F::Start>(&t.effects.back().value);
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(start->project.has_value());
        EXPECT_EQ(start->project->data(), buffer);
        EXPECT_EQ(*start->project, std::string(200, 'p'));
    }
}

}  // namespace
}  // namespace tolvarin::quick
