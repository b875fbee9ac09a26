// The thread that reads and writes the desktop's settings for the program:
// work runs there in the order it was posted, the poster does not wait for
// it, and the end waits for it only up to its deadline.
#include "shell/shortcuts/gsettings_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace tolvarin::shortcut {
namespace {

using namespace std::chrono_literals;

// The end syncs the settings of the process: in memory, never the user's.
class GSettingsWorkerTest : public ::testing::Test {
protected:
    test::ScopedEnv backend_{"GSETTINGS_BACKEND", std::optional<std::string>("memory")};
};

TEST_F(GSettingsWorkerTest, RunsTheWorkInOrderOffThePostersThreadAndTheEndWaitsForIt) {
    GSettingsWorker worker;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    // The first piece holds the thread until every other one is posted, so
    // that they queue behind it; one that throws leaves the rest to run.
    std::promise<void> all_posted;
    std::shared_future<void> posted = all_posted.get_future().share();
    ASSERT_TRUE(worker.post([&, posted](GSettingsBackend*) {
        posted.wait();
        std::lock_guard lock(mutex);
        ran.push_back(0);
        threads.push_back(std::this_thread::get_id());
    }));
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(worker.post([&, i](GSettingsBackend*) {
            if (i == 7) throw std::runtime_error("a change failed");
            std::lock_guard lock(mutex);
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    all_posted.set_value();

    EXPECT_TRUE(worker.finish(std::chrono::steady_clock::now() + 60s));
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        if (i != 7) expected.push_back(i);
    EXPECT_EQ(ran, expected);
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
    // The end refuses what comes after it.
    bool late_ran = false;
    EXPECT_FALSE(worker.post([&](GSettingsBackend*) { late_ran = true; }));
    EXPECT_FALSE(late_ran);
}

TEST_F(GSettingsWorkerTest, TheEndGivesUpOnWorkThatDoesNotEndByItsDeadline) {
    GSettingsWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> began;
    ASSERT_TRUE(worker.post([released, &began](GSettingsBackend*) {
        began.set_value();
        released.wait();
    }));
    began.get_future().wait();
    EXPECT_FALSE(worker.finish(std::chrono::steady_clock::now() + 100ms));
    // Let go, so that the thread left running ends with the test.
    release.set_value();
}

TEST_F(GSettingsWorkerTest, AnEndWithNothingPostedHasNothingToWaitFor) {
    GSettingsWorker worker;
    EXPECT_TRUE(worker.finish(std::chrono::steady_clock::now()));
    EXPECT_FALSE(worker.post([](GSettingsBackend*) {}));
}

}  // namespace
}  // namespace tolvarin::shortcut
