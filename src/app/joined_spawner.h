#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/spawn.h"
#include "core/error/result.h"

namespace tolvarin {

// Runs each job on a thread of its own, as spawn_detached does, but keeps
// count of the jobs running so that the program's end can wait for them:
// a job that stops a recording must be done with the windows, the tray and
// the core before they are taken down. The wait has a bound, as a job may
// hang on a sound server or a network folder that stopped answering: what
// a job touches is shared with it, so one that outlives the wait finds it
// still there.
class JoinedSpawner {
public:
    // `what` names the jobs in the report of those still running.
    explicit JoinedSpawner(std::string what = "task") : what_(std::move(what)) {}
    // Waits for nothing: the last owner may be one of the jobs. The end of
    // the program calls close_and_wait.
    ~JoinedSpawner() = default;
    JoinedSpawner(const JoinedSpawner&) = delete;
    JoinedSpawner& operator=(const JoinedSpawner&) = delete;

    // A job that had not ended when the wait gave up.
    struct StillRunning {
        std::string what;
        std::chrono::steady_clock::duration running_for;
    };

    // spawn_failed() after close_and_wait or when no thread can be had; the
    // job is then destroyed unrun.
    Result<void> spawn(Job job);
    // Refuses every later job and returns once each running one has ended
    // and what it captured is destroyed, or once `bound` has passed: then
    // with the jobs still running, which go on unwaited. Must not be called
    // from one of the jobs.
    std::vector<StillRunning> close_and_wait(std::chrono::milliseconds bound);
    // The jobs running now.
    std::size_t running() const;
    // A spawner for the parts that take one; it keeps the group alive.
    static Spawn spawner(std::shared_ptr<JoinedSpawner> group);

private:
    struct Running;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ended;
        // Each running job by its number, with the time it began.
        std::map<std::uint64_t, std::chrono::steady_clock::time_point> running;
        std::uint64_t next = 0;
        bool closed = false;
    };
    std::string what_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One line for the log: how many jobs the end left running, and for how long
// each has run.
std::string still_running_text(const std::vector<JoinedSpawner::StillRunning>& jobs);

}  // namespace tolvarin
