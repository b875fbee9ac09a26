#include "app/joined_spawner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace tolvarin {
namespace {

using namespace std::chrono_literals;
using test::CoreFixture;

// A flag one thread raises and another waits for.
class Signal {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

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
        tasks->close_and_wait();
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
    tasks.close_and_wait();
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
    tasks.close_and_wait();
}

}  // namespace
}  // namespace tolvarin
