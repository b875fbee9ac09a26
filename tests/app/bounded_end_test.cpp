#include "app/bounded_end.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/signal.h"

namespace tolvarin {
namespace {

using namespace std::chrono_literals;

// A gate the test opens once; the parts wait at it.
using EndGate = test::Signal;

// A part whose end waits at the gate, as a worker pool joins a command
// that waits on the network, then counts itself ended.
struct GatedPart {
    std::shared_ptr<EndGate> gate;
    std::shared_ptr<std::atomic<int>> ended;
    std::thread::id* ended_on = nullptr;
    ~GatedPart() {
        if (!gate) return;
        (void)gate->wait(60s);
        if (ended_on) *ended_on = std::this_thread::get_id();
        ++*ended;
    }
};

// The end of one such part, as the program hands it over: it owns the part.
Job gated_end(std::shared_ptr<EndGate> gate, std::shared_ptr<std::atomic<int>> ended,
              std::thread::id* ended_on = nullptr) {
    std::unique_ptr<GatedPart> part(new GatedPart{std::move(gate), std::move(ended), ended_on});
    return [part = std::move(part)]() mutable { part.reset(); };
}

TEST(BoundedEnd, PartsThatEndInTimeAreTakenDownOffTheCallerBeforeTheWaitReturns) {
    auto gate = std::make_shared<EndGate>();
    gate->raise();
    auto ended = std::make_shared<std::atomic<int>>(0);
    std::thread::id ended_on;
    auto tray = std::make_shared<JoinedSpawner>("tray task");
    ASSERT_TRUE(tray->spawn([ended] { ++*ended; }).has_value());

    BoundedEnd ending(60s);
    ending.end("command workers", gated_end(gate, ended, &ended_on));
    ending.end("folder watcher", gated_end(gate, ended));
    ending.include(tray);
    EXPECT_TRUE(ending.wait().empty());
    EXPECT_EQ(ended->load(), 3);
    EXPECT_NE(ended_on, std::this_thread::get_id());
    // The tray's later tasks are refused.
    EXPECT_FALSE(tray->spawn([] {}).has_value());
}

// Parts that never return within the bound: the end waits for all of them
// together, once, not the bound for each in turn, and names every one.
TEST(BoundedEnd, PartsThatDoNotEndShareOneBoundAndAreNamed) {
    auto gate = std::make_shared<EndGate>();
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto tray = std::make_shared<JoinedSpawner>("tray task");
    ASSERT_TRUE(tray->spawn([gate, ended] {
        (void)gate->wait(60s);
        ++*ended;
    }).has_value());

    constexpr auto kBound = 2s;
    const auto began = std::chrono::steady_clock::now();
    BoundedEnd ending(kBound);
    for (const char* what : {"update pass", "command workers", "folder watcher"})
        ending.end(what, gated_end(gate, ended));
    ending.include(tray);
    const auto left = ending.wait();
    const auto waited = std::chrono::steady_clock::now() - began;

    EXPECT_GE(waited, kBound);
    // Four bounds one after another would take eight seconds.
    EXPECT_LT(waited, 3 * kBound);
    std::vector<std::string> names;
    for (const auto& part : left) names.push_back(part.what);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"command workers", "folder watcher", "tray task", "update pass"}));
    EXPECT_EQ(ended->load(), 0);

    // What was left running still finishes on its own.
    gate->raise();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ended->load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(ended->load(), 4);
}

}  // namespace
}  // namespace tolvarin
