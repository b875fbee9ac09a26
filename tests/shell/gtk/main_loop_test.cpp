#include "shell/gtk/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvarin::shell {
namespace {

// Where an object ended, if it did.
struct EndWitness {
    std::mutex mutex;
    std::optional<std::thread::id> ended_on;
    std::optional<std::thread::id> seen() {
        std::lock_guard lock(mutex);
        return ended_on;
    }
};

// An object of the main thread that notes where it ends.
struct MainThreadThing {
    std::shared_ptr<EndWitness> witness;
    ~MainThreadThing() {
        std::lock_guard lock(witness->mutex);
        witness->ended_on = std::this_thread::get_id();
    }
};

void run_pending_main_loop_jobs() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Whichever thread lets go last, the object ends on the main thread: at
// once there, on the main loop when another thread lets go, also when the
// loop closes before it runs the release. Once the loop has closed, an
// object let go of on another thread is left to the process's end, never
// ended on that thread.
TEST(MainThreadOwned, EndsOnlyOnTheMainThread) {
    struct Case {
        const char* name;
        bool last_on_worker;
        bool closed_before;  // the loop closed before the worker lets go
        bool closed_after;   // the loop closed after, before it ran the release
        bool ends;
    };
    const Case cases[] = {
        {"let go on the main thread", false, false, false, true},
        {"let go on another thread", true, false, false, true},
        {"let go on another thread, the loop closing meanwhile", true, false, true, true},
        {"let go on another thread after the loop closed", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_pending_main_loop_jobs();
        MainLoop loop;
        auto witness = std::make_shared<EndWitness>();
        auto owned = main_thread_owned(loop, std::make_shared<MainThreadThing>(witness));
        std::weak_ptr<MainThreadThing> weak = owned;
        if (c.closed_before) loop.close();
        if (c.last_on_worker) {
            std::thread worker([held = std::move(owned)]() mutable { held.reset(); });
            worker.join();
            EXPECT_TRUE(weak.expired());
            EXPECT_FALSE(witness->seen().has_value()) << "ended on the thread that let go";
        } else {
            owned.reset();
        }
        if (c.closed_after) loop.close();
        run_pending_main_loop_jobs();
        if (c.ends) {
            ASSERT_TRUE(witness->seen().has_value());
            EXPECT_EQ(*witness->seen(), std::this_thread::get_id());
        } else {
            EXPECT_FALSE(witness->seen().has_value());
        }
    }
}

}  // namespace
}  // namespace tolvarin::shell
