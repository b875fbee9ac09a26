#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "app/spawn.h"
#include "core/error/result.h"

namespace tolvarin {

// Runs each job on a thread of its own, as spawn_detached does, but keeps
// count of the jobs running so that the program's end can wait for them:
// a job that stops a recording must be done with the windows, the tray and
// the core before they are taken down.
class JoinedSpawner {
public:
    JoinedSpawner() = default;
    // Waits for nothing: the last owner may be one of the jobs. The end of
    // the program calls close_and_wait.
    ~JoinedSpawner() = default;
    JoinedSpawner(const JoinedSpawner&) = delete;
    JoinedSpawner& operator=(const JoinedSpawner&) = delete;

    // spawn_failed() after close_and_wait or when no thread can be had; the
    // job is then destroyed unrun.
    Result<void> spawn(Job job);
    // Refuses every later job and returns once each running one has ended
    // and what it captured is destroyed. Must not be called from one of the
    // jobs, and no job may wait for the caller.
    void close_and_wait();
    // The jobs running now.
    std::size_t running() const;
    // A spawner for the parts that take one; it keeps the group alive.
    static Spawn spawner(std::shared_ptr<JoinedSpawner> group);

private:
    struct Running;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
        bool closed = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tolvarin
