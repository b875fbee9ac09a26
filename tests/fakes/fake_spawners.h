#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/spawn.h"

namespace tolvarin::test {

// Keeps every job until the test runs it, so the test decides when a job's
// "thread" starts. Copies share one queue.
class QueueSpawner {
public:
    // The Deps member.
    Spawn spawn() const {
        return [state = state_](Job job) -> Result<void> {
            std::lock_guard lock(state->mutex);
            // As a real spawner that gets no thread: the job is destroyed
            // unrun when this call returns.
            if (state->fail) return fail(spawn_failed());
            state->jobs.push_back(std::move(job));
            ++state->accepted;
            return {};
        };
    }

    // From now on every spawn fails as if the system refused a thread.
    void fail_spawns(bool on) const {
        std::lock_guard lock(state_->mutex);
        state_->fail = on;
    }

    std::size_t pending() const {
        std::lock_guard lock(state_->mutex);
        return state_->jobs.size();
    }
    // Jobs accepted so far, run or not.
    std::size_t accepted() const {
        std::lock_guard lock(state_->mutex);
        return state_->accepted;
    }

    // Runs the oldest job on the calling thread and destroys it, as a thread
    // would at its end. False when none waits.
    bool run_next() const {
        std::optional<Job> job = take();
        if (!job) return false;
        (*job)();
        return true;
    }

    // Runs jobs until none waits, including those queued meanwhile; answers
    // how many ran.
    std::size_t run_all() const {
        std::size_t ran = 0;
        while (run_next()) ++ran;
        return ran;
    }

    // Destroys every waiting job without running it.
    void drop_all() const {
        std::deque<Job> gone;
        std::lock_guard lock(state_->mutex);
        gone.swap(state_->jobs);
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<Job> jobs;
        std::size_t accepted = 0;
        bool fail = false;
    };

    std::optional<Job> take() const {
        std::lock_guard lock(state_->mutex);
        if (state_->jobs.empty()) return std::nullopt;
        Job job = std::move(state_->jobs.front());
        state_->jobs.pop_front();
        return job;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs every job on a new thread at once, as production does, and keeps the
// threads so the test can wait for them. Joins them when the last copy goes
// away; a copy that a job itself drops last leaves that job's thread alone.
class ThreadSpawner {
public:
    Spawn spawn() const {
        return [state = state_](Job job) -> Result<void> {
            std::lock_guard lock(state->mutex);
            state->threads.emplace_back(std::move(job));
            return {};
        };
    }

    // Waits for every job started so far, and those they started.
    void join_all() const {
        while (true) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(state_->mutex);
                threads.swap(state_->threads);
            }
            if (threads.empty()) return;
            for (std::thread& t : threads) t.join();
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::thread> threads;
        ~State() {
            for (std::thread& t : threads) {
                if (t.get_id() == std::this_thread::get_id()) {
                    t.detach();
                } else {
                    t.join();
                }
            }
        }
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tolvarin::test
