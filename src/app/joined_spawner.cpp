/*
 * Runs jobs on detached threads and keeps a map of those still running, so that the program's end
 * can wait for them. spawn enters a number in the map and moves a Count into the thread's closure;
 * the Count's destructor erases the number and wakes close_and_wait. The group and its jobs share
 * the State, so a job that outlives the group can still sign off.
 */
#include "app/joined_spawner.h"

#include <cstdio>
#include <utility>

#include "app/thread_spawner.h"

namespace tolvarin {

// One running job: counted out when it goes, after the job and its
// captures (declared after the count, so destroyed first), whether it ran,
// threw or was refused a thread.
struct JoinedSpawner::Running {
    struct Count {
        std::shared_ptr<State> state;
        std::uint64_t number;
        Count(std::shared_ptr<State> s, std::uint64_t n) : state(std::move(s)), number(n) {}
        // Moving empties the other's pointer, so its destructor does nothing and the number is
        // erased once, by the last holder.
        Count(Count&& other) noexcept : state(std::move(other.state)), number(other.number) {}
        Count& operator=(Count&&) = delete;
        ~Count() {
            if (!state) return;
            std::lock_guard lock(state->mutex);
            state->running.erase(number);
            state->ended.notify_all();
        }
    };
    Count count;
    Job job;
};

Result<void> JoinedSpawner::spawn(Job job) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(state_->mutex);
        // Read under the same lock that close_and_wait sets it under, so no job is added once the
        // wait has begun.
        if (state_->closed) return fail(spawn_failed());
        number = state_->next++;
        state_->running.emplace(number, std::chrono::steady_clock::now());
    }
    return spawn_detached([running = Running{Running::Count(state_, number), std::move(job)}]() mutable {
        // Moved into a local, so the job and its captures are gone when the call returns, before
        // the closure's count signs off.
        Job mine = std::move(running.job);
        mine();
    });
}

std::vector<JoinedSpawner::StillRunning> JoinedSpawner::close_and_wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    std::vector<StillRunning> left;
    if (state_->ended.wait_for(lock, bound, [&] { return state_->running.empty(); })) return left;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [number, began] : state_->running) left.push_back(StillRunning{what_, now - began});
    return left;
}

std::size_t JoinedSpawner::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running.size();
}

Spawn JoinedSpawner::spawner(std::shared_ptr<JoinedSpawner> group) {
    return [group = std::move(group)](Job job) { return group->spawn(std::move(job)); };
}

std::string still_running_text(const std::vector<JoinedSpawner::StillRunning>& jobs) {
    // Two jobs give, for example, "ending with 2 jobs still running: task for 2.3 s, task for 0.5
    // s".
    std::string text = "ending with " + std::to_string(jobs.size()) + (jobs.size() == 1 ? " job" : " jobs") +
                       " still running:";
    const char* separator = " ";
    for (const auto& job : jobs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s",
                      std::chrono::duration<double>(job.running_for).count());
        text += separator + job.what + " for " + seconds;
        separator = ", ";
    }
    return text;
}

}  // namespace tolvarin
