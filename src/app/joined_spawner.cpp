#include "app/joined_spawner.h"

#include <utility>

#include "app/thread_spawner.h"

namespace tolvarin {

// One running job: counted out when it goes, after the job and its
// captures (declared after the count, so destroyed first), whether it ran,
// threw or was refused a thread.
struct JoinedSpawner::Running {
    struct Count {
        std::shared_ptr<State> state;
        explicit Count(std::shared_ptr<State> s) : state(std::move(s)) {}
        Count(Count&& other) noexcept = default;
        Count& operator=(Count&&) = delete;
        ~Count() {
            if (!state) return;
            std::lock_guard lock(state->mutex);
            --state->running;
            state->ended.notify_all();
        }
    };
    Count count;
    Job job;
};

Result<void> JoinedSpawner::spawn(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return fail(spawn_failed());
        ++state_->running;
    }
    return spawn_detached([running = Running{Running::Count(state_), std::move(job)}]() mutable {
        Job mine = std::move(running.job);
        mine();
    });
}

void JoinedSpawner::close_and_wait() {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->ended.wait(lock, [&] { return state_->running == 0; });
}

std::size_t JoinedSpawner::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

Spawn JoinedSpawner::spawner(std::shared_ptr<JoinedSpawner> group) {
    return [group = std::move(group)](Job job) { return group->spawn(std::move(job)); };
}

}  // namespace tolvarin
