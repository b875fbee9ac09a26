/*
 * Checks that a LevelTicker owns both its channel and its thread: once a ticker is destroyed or
 * replaced, its thread has already finished when control returns to the test. The tests see this
 * through an `ended` flag, which the thread sets as its last act.
 */
#include "app/level_ticker.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

namespace tolvarin {
namespace {

using namespace std::chrono_literals;

// A thread that waits on its stop channel the way the ticker does, and
// notes that it saw the channel close.
LevelTicker start(std::atomic<bool>& ended) {
    auto [tx, rx] = channel::bounded<std::monostate>(1);
    std::thread thread([rx = std::move(rx), &ended]() mutable {
        while (true) {
            // A timeout only means that nothing has come yet, so the loop waits again; a value or
            // any other error ends it.
            auto got = rx.recv_timeout(83ms);
            if (got || got.error() != channel::RecvError::Timeout) break;
        }
        ended = true;
    });
    return LevelTicker(std::move(tx), std::move(thread));
}

TEST(LevelTicker, DroppingItClosesTheChannelAndWaitsForTheThread) {
    std::atomic<bool> ended{false};
    {
        std::optional<LevelTicker> ticker;
        ticker.emplace(start(ended));
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(ended.load());
    }
    EXPECT_TRUE(ended.load());
}

TEST(LevelTicker, ReplacingOneEndsTheOlderTicker) {
    std::atomic<bool> first_ended{false};
    std::atomic<bool> second_ended{false};
    std::optional<LevelTicker> slot;
    slot = start(first_ended);
    slot = start(second_ended);
    EXPECT_TRUE(first_ended.load());
    EXPECT_FALSE(second_ended.load());
    slot.reset();
    EXPECT_TRUE(second_ended.load());
}

}  // namespace
}  // namespace tolvarin
