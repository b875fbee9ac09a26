#include "app/joined_spawner.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "support/signal.h"

namespace tolvarin {
namespace {

using namespace std::chrono_literals;
using test::CoreFixture;
using test::Signal;

// The program's end with a stop the tray began a moment ago: the stop is
// past the recorder and reporting when the end begins. The end waits for
// it, and only then takes down what the stop's reports reach (here a plain
// object the sink writes into by reference, as the shell's sink reaches the
// windows). Under AddressSanitizer a stop left running would write into
// freed memory. Many rounds, as the fault was a race.
TEST(JoinedSpawner, TheEndWaitsForAStopInFlightBeforeWhatItReportsToGoes) {
    for (int round = 0; round < 20; ++round) {
        CoreFixture f;
        f.make();
        ASSERT_TRUE(f.core->start().has_value());

        auto windows = std::make_unique<std::vector<int>>();
        std::vector<int>* reached = windows.get();
        auto tasks = std::make_shared<JoinedSpawner>();
        std::atomic<std::thread::id> stopper;
        std::atomic<bool> reported{false};
        std::atomic<bool> busy_while_reporting{false};
        Signal reporting;
        Signal ending;
        std::weak_ptr<AppCore> weak = f.core;
        f.fake.sink->set_hook([&, weak] {
            if (std::this_thread::get_id() != stopper.load()) return;
            auto core = weak.lock();
            if (!core || core->status().recording || reported.exchange(true)) return;
            // The recorder is stopped and the job not yet queued.
            busy_while_reporting = core->is_busy();
            reporting.raise();
            (void)ending.wait(10s);
            // What a stop left running would reach after the end began.
            std::this_thread::sleep_for(20ms);
            reached->push_back(round);
        });

        ASSERT_TRUE(tasks->spawn([&, core = f.core] {
            stopper = std::this_thread::get_id();
            (void)core->stop();
        }).has_value());
        ASSERT_TRUE(reporting.wait(30s));
        ending.raise();
        EXPECT_TRUE(tasks->close_and_wait(60s).empty());
        windows.reset();
        f.fake.sink->set_hook({});

        EXPECT_TRUE(busy_while_reporting.load());
        EXPECT_FALSE(f.core->status().recording);
        EXPECT_EQ(f.fake.spawner.accepted(), 1u);
        EXPECT_EQ(tasks->running(), 0u);
    }
}

// What the end of the program relies on: after close_and_wait no job runs,
// a later one is refused and destroyed unrun, and a job that threw was
// counted out all the same, with what it captured.
TEST(JoinedSpawner, CloseCountsEveryJobOutAndRefusesLaterOnes) {
    JoinedSpawner tasks;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    Signal go;
    ASSERT_TRUE(tasks.spawn([captured = std::move(captured), &go] {
        (void)go.wait(10s);
        throw std::runtime_error("job failed");
    }).has_value());
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(tasks.spawn([&ran] { ++ran; }).has_value());
    go.raise();
    EXPECT_TRUE(tasks.close_and_wait(60s).empty());
    EXPECT_EQ(tasks.running(), 0u);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(ran.load(), 8);

    auto late = std::make_shared<int>(0);
    std::weak_ptr<int> late_watch = late;
    bool late_ran = false;
    const auto refused = tasks.spawn([late = std::move(late), &late_ran] { late_ran = true; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), kSpawnFailed);
    EXPECT_TRUE(late_watch.expired());
    EXPECT_FALSE(late_ran);
    // A second end returns at once.
    EXPECT_TRUE(tasks.close_and_wait(60s).empty());
}

// A tray task stuck on a sound server or a network folder that stopped
// answering: the end gives up after its bound and names what still runs,
// and the owner then takes down its own references. The task, when it
// wakes long after, still writes into what it shares (AddressSanitizer
// sees a write into freed memory otherwise) and releases it last.
TEST(JoinedSpawner, TheEndGivesUpOnAJobThatDoesNotReturnAndTheJobOutlivesItsOwner) {
    auto tasks = std::make_shared<JoinedSpawner>("tray task");
    auto windows = std::make_shared<std::vector<int>>();
    std::weak_ptr<std::vector<int>> watch = windows;
    Signal stuck;
    Signal woken;
    Signal wrote;
    ASSERT_TRUE(JoinedSpawner::spawner(tasks)([windows, &stuck, &woken, &wrote] {
        stuck.raise();
        // Never returns before the end has given up.
        (void)woken.wait(60s);
        windows->push_back(1);
        wrote.raise();
    }).has_value());
    ASSERT_TRUE(stuck.wait(30s)) << "the job never started";

    const auto began = std::chrono::steady_clock::now();
    const auto left = tasks->close_and_wait(300ms);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 300ms);
    // The bound, not the job, ended the wait (with room for a busy machine).
    EXPECT_LT(waited, 20s);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].what, "tray task");
    EXPECT_GE(left[0].running_for, 300ms);
    EXPECT_EQ(still_running_text(left).rfind("ending with 1 job still running: tray task for ", 0), 0u)
        << still_running_text(left);
    EXPECT_FALSE(tasks->spawn([] {}).has_value());

    // The program's end goes on: the owner's references go.
    windows.reset();
    tasks.reset();
    EXPECT_FALSE(watch.expired());

    woken.raise();
    ASSERT_TRUE(wrote.wait(30s)) << "the late job never wrote";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(watch.expired()) << "the late job kept what it shares after it ended";
}

}  // namespace
}  // namespace tolvarin
