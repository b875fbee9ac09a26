#include "app/thread_spawner.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvarin {

Result<void> spawn_detached(Job job) {
    // Held apart from the thread's state so that a refused thread leaves the
    // job here, where it is destroyed on this thread before we answer.
    auto owned = std::make_unique<Job>(std::move(job));
    Job* raw = owned.get();
    try {
        std::thread thread([raw] {
            std::unique_ptr<Job> mine(raw);
            // The last barrier: a job reports its own failures, and whatever
            // still escapes must not end the process.
            try {
                (*mine)();
            } catch (...) {
            }
        });
        owned.release();
        thread.detach();
    } catch (const std::system_error&) {
        owned.reset();
        return fail(spawn_failed());
    }
    return {};
}

Spawn thread_spawner() {
    return [](Job job) { return spawn_detached(std::move(job)); };
}

}  // namespace tolvarin
