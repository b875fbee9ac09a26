/*
 * Runs HotCornerRuntime on a fake probe and checks when its poller thread exists, how often it
 * fires and on which thread. A test sets the samples first, then enables the corner through apply,
 * waits for the probe to be called a number of times and only then compares the fires. The poller
 * and the test thread both touch the counters, so these are atomic. They are declared before the
 * runtime, which is thus destroyed first and cannot call an action whose counters are gone.
 */
#include "recording/hot_corner/hot_corner_runtime.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_cursor_probe.h"
#include "recording/hot_corner/cursor_samples.h"

namespace tolvarin::hot_corner {
namespace {

using namespace samples;
using namespace std::chrono_literals;

constexpr auto kFast = 1ms;

// Counts the fires and remembers the thread they came on.
struct Fires {
    std::atomic<int> count{0};
    std::atomic<std::thread::id> thread{};

    // The action holds a pointer to this object, so a Fires has to outlive the runtime it is given
    // to.
    HotCornerRuntime::OnFire action() {
        return [this] {
            // Stored before the count goes up, so a test that sees the new count also sees the
            // thread of that fire.
            thread.store(std::this_thread::get_id());
            ++count;
        };
    }
};

HotCornerConfig off() { return HotCornerConfig{}; }

TEST(HotCornerRuntime, StartsNothingUntilEnabled) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    Fires fires;
    {
        HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
        EXPECT_EQ(runtime.config(), (HotCornerConfig{false, Corner::TopLeft, Modifier::Alt}));
        EXPECT_TRUE(runtime.supported());
        EXPECT_EQ(runtime.reason(), std::nullopt);
        std::this_thread::sleep_for(10ms);
    }
    // Read after the runtime is gone, so its destruction must not take a sample either.
    EXPECT_EQ(probe->calls(), 0);
}

TEST(HotCornerRuntime, FiresOncePerVisitOnThePollerThread) {
    // A sample that cannot be read in between keeps the corner disarmed.
    auto probe = std::make_shared<test::FakeCursorProbe>(std::vector<std::optional<CursorSample>>{
        middle(true), top_left(true), top_left(true), std::nullopt, top_left(true), middle(true), top_left(false),
        top_left(true), top_left(true)});
    // The middle without Alt cannot fire, so the count stays put however long the polling goes on
    // after the script.
    probe->set_rest(middle(false));
    Fires fires;
    HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
    ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
    ASSERT_TRUE(probe->wait_past_script(2));
    // The first corner sample with Alt fires; the repeats and the unreadable sample add nothing.
    // The middle re-arms, the corner without Alt stays silent, and the next one with Alt is the
    // second fire.
    EXPECT_EQ(fires.count.load(), 2);
    ASSERT_EQ(probe->thread_count(), 1u);
    EXPECT_EQ(*probe->threads().begin(), fires.thread.load());
    EXPECT_NE(fires.thread.load(), std::this_thread::get_id());
}

TEST(HotCornerRuntime, DisablingEndsThePollerBeforeAnswering) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(middle(false));
    Fires fires;
    HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
    ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
    ASSERT_TRUE(probe->wait_for_calls(3));

    HotCornerConfig disabled = kTopLeftAlt;
    disabled.enabled = false;
    ASSERT_TRUE(runtime.apply(disabled).has_value());
    // The count is final as soon as apply has returned. A poller still running would add calls
    // during the sleep below.
    const int calls = probe->calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe->calls(), calls);
    EXPECT_EQ(runtime.config(), disabled);

    // Disabling again with no poller is fine too.
    EXPECT_TRUE(runtime.apply(disabled).has_value());
}

TEST(HotCornerRuntime, EnablingTwiceKeepsOnePollerThatTakesTheNewConfiguration) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    // The cursor rests in the other corner with Alt held from the start, so only the change of
    // configuration can bring the fire.
    probe->set_rest(bottom_right(true));
    Fires fires;
    HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
    ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
    ASSERT_TRUE(probe->wait_for_calls(3));
    EXPECT_EQ(fires.count.load(), 0);

    const HotCornerConfig bottom_right_alt{.enabled = true, .corner = Corner::BottomRight, .modifier = Modifier::Alt};
    ASSERT_TRUE(runtime.apply(bottom_right_alt).has_value());
    // Counted from the calls made so far, so that the poller has ticked with the new configuration
    // before the fires are compared.
    ASSERT_TRUE(probe->wait_for_calls(probe->calls() + 5));
    EXPECT_EQ(fires.count.load(), 1);
    // Still the first thread: the second apply changed what the poller looks for and did not start
    // another one.
    EXPECT_EQ(probe->thread_count(), 1u);
    EXPECT_EQ(runtime.config(), bottom_right_alt);
}

TEST(HotCornerRuntime, EnablingAfterDisablingStartsAFreshPoller) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(top_left(true));
    Fires fires;
    HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
    ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
    // The poller samples and ticks in turn, so by the third call the first sample has been dealt
    // with and has fired.
    ASSERT_TRUE(probe->wait_for_calls(3));
    ASSERT_TRUE(runtime.apply(off()).has_value());
    ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
    ASSERT_TRUE(probe->wait_for_calls(probe->calls() + 3));
    // A new poller starts armed: the cursor that never left fires again.
    EXPECT_EQ(fires.count.load(), 2);
}

TEST(HotCornerRuntime, UnsupportedSessionRefusesEnablingButAcceptsDisabling) {
    // Goes through the real detection: the type wayland gives SessionKind::Wayland, support_for
    // turns that into unsupported, and apply refuses on it.
    const auto env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_SESSION_TYPE") return "wayland";
        return std::nullopt;
    };
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(top_left(true));
    Fires fires;
    HotCornerRuntime runtime(probe, support_for(detect_session(env)), fires.action(), kFast);
    EXPECT_FALSE(runtime.supported());
    EXPECT_EQ(runtime.reason(), UnsupportedReason::Wayland);

    auto enabled = runtime.apply(kTopLeftAlt);
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().code(), "hot_corner_unsupported");
    EXPECT_EQ(enabled.error().message(), "Hot corner is not available on this system");
    // A refused configuration is not kept: this is still the default, not kTopLeftAlt.
    EXPECT_EQ(runtime.config(), HotCornerConfig{});

    // Corner and modifier differ from the defaults, which shows that disabling stores the whole
    // configuration and not just the flag.
    const HotCornerConfig disabled{.enabled = false, .corner = Corner::BottomLeft, .modifier = Modifier::Shift};
    ASSERT_TRUE(runtime.apply(disabled).has_value());
    EXPECT_EQ(runtime.config(), disabled);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(probe->calls(), 0);
}

TEST(HotCornerRuntime, DestructionStopsThePoller) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(middle(false));
    Fires fires;
    {
        HotCornerRuntime runtime(probe, HotCornerSupport{}, fires.action(), kFast);
        ASSERT_TRUE(runtime.apply(kTopLeftAlt).has_value());
        ASSERT_TRUE(probe->wait_for_calls(3));
    }
    // Read once the destructor has returned. If it left the thread running, the count would grow
    // during the sleep.
    const int calls = probe->calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe->calls(), calls);
}

// Here apply runs on the poller thread itself. Waiting for the poller to end, as disabling from
// another thread does, would make the thread wait for itself, so apply has to answer without that
// wait.
TEST(HotCornerRuntime, TheFireActionMaySwitchTheCornerOff) {
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(top_left(true));
    std::atomic<int> fired{0};
    std::atomic<bool> switched_off{false};
    std::unique_ptr<HotCornerRuntime> runtime;
    // The action refers to the pointer, which is set before apply starts the poller, so it is
    // never null when the action runs.
    runtime = std::make_unique<HotCornerRuntime>(
        probe, HotCornerSupport{},
        [&] {
            ++fired;
            switched_off = runtime->apply(off()).has_value();
        },
        kFast);
    ASSERT_TRUE(runtime->apply(kTopLeftAlt).has_value());
    ASSERT_TRUE(probe->wait_for_calls(1));
    // Gives up after a second or so, so that a switch that never succeeds shows as a failed
    // expectation.
    for (int i = 0; i < 1000 && !switched_off; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(switched_off.load());
    const int calls = probe->calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe->calls(), calls);
    EXPECT_EQ(fired.load(), 1);
    runtime.reset();
}

TEST(HotCornerRuntime, EnablingRightAfterTheFireActionSwitchedItOffKeepsOnePoller) {
    // The action switches the corner off from the poller thread, and the
    // corner is enabled again before the action has returned.
    auto probe = std::make_shared<test::FakeCursorProbe>();
    probe->set_rest(top_left(true));
    std::atomic<int> fired{0};
    std::atomic<bool> switched_off{false};
    std::atomic<bool> enabled_again{false};
    std::unique_ptr<HotCornerRuntime> runtime;
    runtime = std::make_unique<HotCornerRuntime>(
        probe, HotCornerSupport{},
        [&] {
            // Only the first fire goes on. The second comes from the new poller and would
            // otherwise switch the corner off again.
            if (++fired != 1) return;
            switched_off = runtime->apply(off()).has_value();
            // Keeps the old poller inside its action until the second enabling is through; this
            // overlap is what the test is about.
            for (int i = 0; i < 10000 && !enabled_again; ++i) std::this_thread::sleep_for(1ms);
        },
        kFast);
    ASSERT_TRUE(runtime->apply(kTopLeftAlt).has_value());
    for (int i = 0; i < 10000 && !switched_off; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(switched_off.load());
    ASSERT_TRUE(runtime->apply(kTopLeftAlt).has_value());
    // From here the old poller can leave its action. It has to end then, although the corner is
    // enabled again.
    enabled_again = true;

    // The threads noted so far include the old poller's. After this the probe counts only those
    // that still take samples, so an old poller that went on would make it two.
    probe->forget_threads();
    ASSERT_TRUE(probe->wait_for_calls(probe->calls() + 20));
    EXPECT_EQ(probe->thread_count(), 1u);
    // The new poller starts armed; the old one, let go, never fires again.
    EXPECT_EQ(fired.load(), 2);

    ASSERT_TRUE(runtime->apply(off()).has_value());
    const int calls = probe->calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe->calls(), calls);
    runtime.reset();
}

}  // namespace
}  // namespace tolvarin::hot_corner
