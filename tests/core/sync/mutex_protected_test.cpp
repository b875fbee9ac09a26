/*
 * Runs a value guarded by its own lock against several threads, reaching it through a callback
 * with with_locked or through the handle that lock returns. The tests that hold the lock let a
 * second thread wait for it: that wait must outlast kShort while the lock is held and end within
 * kGenerous once it is free. The others cover lost updates, a callback that throws and a value
 * that cannot be moved.
 */
#include "core/sync/mutex_protected.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::sync {
namespace {

using namespace std::chrono_literals;

// Long enough that only a lock that is never released hits it.
constexpr auto kGenerous = 10s;
// A wait that is expected to expire while the lock is held elsewhere.
constexpr auto kShort = 50ms;

// Adding to a vector from several threads without a lock would lose elements or corrupt it. Each
// of the 4 threads adds 2000, so exactly 8000 must be there.
TEST(MutexProtected, ConcurrentUpdatesAreNotLost) {
    MutexProtected<std::vector<int>> values;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) values.with_locked([](std::vector<int>& v) { v.push_back(1); });
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(values.with_locked([](const std::vector<int>& v) { return v.size(); }), kThreads * kEach);
}

// Two promises fix the order of events: one tells that the holder is inside the callback, the
// other keeps it there until the test lets go.
TEST(MutexProtected, AnotherThreadWaitsWhileTheCallbackRuns) {
    MutexProtected<int> value(1);
    std::promise<void> inside;
    std::promise<void> release;
    std::thread holder([&] {
        value.with_locked([&](int& v) {
            inside.set_value();
            release.get_future().wait();
            v = 2;
        });
    });
    // Without this wait the reader could take the lock first and read 1.
    inside.get_future().wait();

    // The launch policy matters: a deferred task would not start by itself, and wait_for would
    // report deferred instead of a timeout.
    auto reader = std::async(std::launch::async, [&] { return value.with_locked([](int v) { return v; }); });
    EXPECT_EQ(reader.wait_for(kShort), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(reader.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(reader.get(), 2);  // it saw the holder's finished change
    holder.join();
}

TEST(MutexProtected, LockedHandleHoldsTheLockUntilItGoesAway) {
    MutexProtected<std::string> text(std::string("a"));
    // Declared outside the block because a future from std::async waits for its task when
    // destroyed. Inside, it would go before the handle does and wait for a reader that is itself
    // waiting for the lock.
    std::future<std::string> reader;
    {
        auto locked = text.lock();
        *locked += "b";
        reader = std::async(std::launch::async, [&] { return text.with_locked([](const std::string& s) { return s; }); });
        EXPECT_EQ(reader.wait_for(kShort), std::future_status::timeout);
        // Written while the reader is already waiting. The reader must see both additions, never
        // just the first.
        locked->push_back('c');
    }
    ASSERT_EQ(reader.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(reader.get(), "abc");
}

// The exception has to release the lock on its way out, but it does not undo the change: the 1
// added before the throw stays.
TEST(MutexProtected, HolderThatFailsHalfWayLeavesTheLockUsable) {
    MutexProtected<std::vector<int>> values;
    EXPECT_THROW(values.with_locked([](std::vector<int>& v) {
        v.push_back(1);
        throw std::runtime_error("failed in the middle");
    }),
                 std::runtime_error);

    // Another thread gets in and sees the value as the failed holder left it.
    auto next = std::async(std::launch::async, [&] {
        return values.with_locked([](std::vector<int>& v) {
            v.push_back(2);
            return v;
        });
    });
    ASSERT_EQ(next.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(next.get(), (std::vector<int>{1, 2}));
}

// An atomic can be neither copied nor moved, so std::in_place has it built where it stays, from
// the argument 5. Through a const wrapper the callback gets a const reference.
TEST(MutexProtected, HoldsValuesThatCannotBeMoved) {
    MutexProtected<std::atomic<int>> counter(std::in_place, 5);
    counter.with_locked([](std::atomic<int>& c) { c.fetch_add(1); });
    const auto& read_only = counter;
    EXPECT_EQ(read_only.with_locked([](const std::atomic<int>& c) { return c.load(); }), 6);
}

}  // namespace
}  // namespace tolvarin::sync
