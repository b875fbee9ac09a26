#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/bounded_end.h"
#include "app/joined_spawner.h"
#include "shell/startup/quit_bound.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// A stop that waits until the test lets it go, as one on a sound server
// that stopped answering.
struct HeldStop {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;

    void wait() {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }
};

// Quit during a recording runs its stop as a tray task before the main loop
// is asked to end. A stop that never returns still lets the loop end at the
// bound counted from Quit, and the end, which waits up to the same deadline,
// finds the stop still running and names it, instead of waiting for the stop
// first and only then beginning its own ten seconds.
TEST(QuitBound, EndsTheLoopAtTheBoundWhileQuitsStopIsHeldAndTheEndNamesTheStop) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto bound = 200ms;
    QuitBound quit_bound(bound, [loop] { g_main_loop_quit(loop); });
    auto tray_tasks = std::make_shared<JoinedSpawner>("tray task");
    auto held = std::make_shared<HeldStop>();

    quit_bound.asked();
    ASSERT_TRUE(tray_tasks->spawn([held] { held->wait(); }).has_value());
    // A hang guard only: the bound ends the loop long before it.
    bool guard_fired = false;
    struct Guard {
        GMainLoop* loop;
        bool* fired;
    } guard{loop, &guard_fired};
    const guint guard_id = g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
            auto& g = *static_cast<Guard*>(data);
            *g.fired = true;
            g_main_loop_quit(g.loop);
            return G_SOURCE_REMOVE;
        },
        &guard);
    g_main_loop_run(loop);
    if (!guard_fired) g_source_remove(guard_id);
    EXPECT_FALSE(guard_fired) << "the loop did not end at the bound";

    quit_bound.disarm();
    BoundedEnd ending(quit_bound.deadline());
    ending.include(tray_tasks);
    const auto left = ending.wait();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].what, "tray task");
    EXPECT_NE(still_running_text(left).find("tray task for "), std::string::npos) << still_running_text(left);

    held->release();
    EXPECT_TRUE(tray_tasks->close_and_wait(60s).empty());
    g_main_loop_unref(loop);
}

// The deadline counts from the first ask: a second Quit (the key pressed
// again while the first one's stop runs) does not push the end further.
// An end that passed by Quit counts from itself.
TEST(QuitBound, CountsFromTheFirstAskOrElseFromTheEnd) {
    QuitBound never_asked(10s, [] {});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_GE(never_asked.deadline(), before + 10s);

    QuitBound quit_bound(10s, [] {});
    quit_bound.asked();
    const auto first = quit_bound.deadline();
    EXPECT_LE(first, std::chrono::steady_clock::now() + 10s);
    quit_bound.asked();
    EXPECT_EQ(quit_bound.deadline(), first);
    quit_bound.disarm();
    EXPECT_EQ(quit_bound.deadline(), first);
}

}  // namespace
}  // namespace tolvarin::shell
