/*
 * Runs the automatic update against a scripted back-end, first as a single pass called directly,
 * then through the updater that waits and repeats on its own. A pass checks and downloads through
 * Updates and gives a result only when its own download made the package ready; the updater turns
 * that result into a notification. The updater's callbacks run outside the test's thread, so a
 * promise and an atomic carry their results back.
 */
#include "ipc/updater/auto_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "fakes/scripted_update_backend.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
using updater::UpdateOffer;

const UpdateOffer kOffer{"1.4.0", "https://updates.example/p", "sig"};

// Runs as 1.3.0, older than kOffer's 1.4.0, and leaves `emit` empty because these tests look at
// results, not at events. The caller keeps its own pointer to the back-end, to script it and read
// its counters.
std::shared_ptr<updater::Updates> updates_over(std::shared_ptr<ScriptedUpdateBackend> backend) {
    return std::make_shared<updater::Updates>(std::move(backend), updater::UpdatesConfig{.current = "1.3.0", .emit = {}});
}

TEST(AutoUpdatePass, NoticesOnlyAPackageThePassItselfMadeReady) {
    struct Case {
        const char* name;
        ScriptedUpdateBackend::CheckAnswer check;
        bool ready_before;  // the user's own download made it ready
        bool download_fails;
        bool notice;
    };
    // The last row differs from the first only in `ready_before`: the same offer gives no notice
    // when the package was ready before the pass began.
    const Case cases[] = {
        {"newer version downloaded", std::optional<UpdateOffer>{kOffer}, false, false, true},
        {"nothing newer", std::optional<UpdateOffer>{}, false, false, false},
        {"check fails", std::unexpected(std::string("offline")), false, false, false},
        {"download fails", std::optional<UpdateOffer>{kOffer}, false, true, false},
        {"ready already", std::optional<UpdateOffer>{kOffer}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedUpdateBackend>();
        auto updates = updates_over(backend);
        // Every case starts with an offer, so that the download in the `ready_before` case has
        // something to fetch.
        backend->set([&](auto& s) { s.check = std::optional<UpdateOffer>{kOffer}; });
        if (c.ready_before) {
            ASSERT_TRUE(updates->check().has_value());
            ASSERT_TRUE(updates->download().has_value());
        }
        // The case's own answers go in only now, after that earlier download, so they affect the
        // pass alone.
        backend->set([&](auto& s) {
            s.check = c.check;
            if (c.download_fails) s.package = std::unexpected(std::string("cut off"));
        });
        const auto ready = updater::auto_update_pass(*updates);
        EXPECT_EQ(ready.has_value(), c.notice);
        if (ready) {
            EXPECT_EQ(updater::ready_title(*ready), "Tolvarin 1.4.0 is ready");
        }
    }
}

TEST(AutoUpdater, RunsAPassAfterTheFirstWaitAndNotices) {
    auto backend = std::make_shared<ScriptedUpdateBackend>();
    backend->set([](auto& s) { s.check = std::optional<UpdateOffer>{kOffer}; });
    // Declared before the updater, so it is destroyed after it: the notify callback holds a
    // reference to it. A promise can be set only once, and the interval of one hour keeps a second
    // pass out of the test.
    std::promise<std::string> noticed;
    auto updater = updater::AutoUpdater::start(
        updates_over(backend), {.first_wait = 10ms,
                                .interval = 1h,
                                .enabled = [] { return true; },
                                .notify = [&](const std::string& title, const std::string& text) {
                                    noticed.set_value(title + " / " + text);
                                }});
    ASSERT_TRUE(updater.has_value());
    auto future = noticed.get_future();
    // Waits 10 s at most. The ASSERT leaves the test on a timeout, before get() could block for
    // good.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "Tolvarin 1.4.0 is ready / It installs when you quit Tolvarin, or now from Settings › About.");
}

TEST(AutoUpdater, WhenOffItAsksNothingAndStopsWithoutWaitingTheDay) {
    auto backend = std::make_shared<ScriptedUpdateBackend>();
    // Atomic because the callback raises it while the test's thread polls it.
    std::atomic<int> asked{0};
    const auto started = std::chrono::steady_clock::now();
    {
        auto updater = updater::AutoUpdater::start(updates_over(backend), {.first_wait = 0ms,
                                                                           .interval = 24h,
                                                                           .enabled =
                                                                               [&] {
                                                                                   ++asked;
                                                                                   return false;
                                                                               },
                                                                           .notify = {}});
        ASSERT_TRUE(updater.has_value());
        while (asked.load() == 0) std::this_thread::sleep_for(1ms);
    }
    // The block above destroys the updater during its 24 h wait, so the time measured here
    // includes stopping it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Asked once, after the first wait of 0 ms; the next question would come a day later.
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(backend->checks, 0);
}

}  // namespace
}  // namespace tolvarin::test
