/*
 * Runs every start of a child on one long-lived thread: spawn packs it into a job, sends that over
 * a channel and blocks until the job's promise is answered. The thread begins with the first spawn
 * and ends once the destructor has dropped the sender.
 */
#include "pipeline/process/live_children.h"

#include <cerrno>
#include <future>
#include <system_error>
#include <utility>

namespace tolvarin::process {

LiveChildren::~LiveChildren() {
    // The last sender gone ends the thread's receiving.
    jobs_.reset();
    // Not joinable when nothing was spawned or the thread could not be started.
    if (thread_.joinable()) thread_.join();
}

void LiveChildren::start_thread() {
    auto [sender, receiver] = channel::unbounded<Job>();
    try {
        thread_ = std::thread([receiver = std::move(receiver)]() mutable {
            while (auto job = receiver.recv()) {
                try {
                    (*job)();
                } catch (...) {
                    // The job's caller learns of it from its broken promise.
                }
            }
        });
    } catch (const std::system_error&) {
        // A normal return counts as done for call_once, so the thread is not tried again and later
        // spawns find jobs_ empty.
        return;
    }
    jobs_.emplace(std::move(sender));
}

std::expected<Spawned, int> LiveChildren::spawn(const SpawnOptions& options) {
    std::call_once(started_, [this] { start_thread(); });
    if (!jobs_) return std::unexpected(EAGAIN);

    SpawnOptions bound = options;
    // Set whatever the caller asked for, on a copy, since the options are the caller's.
    bound.die_with_parent = true;
    std::promise<std::expected<Spawned, int>> promise;
    std::future<std::expected<Spawned, int>> answer = promise.get_future();
    // The job owns the promise: a job that fails or goes unrun breaks it
    // rather than leaving the caller waiting.
    auto job = [bound = std::move(bound), promise = std::move(promise), roster = roster_]() mutable {
        promise.set_value(spawn_listed(bound, std::move(roster)));
    };
    if (!jobs_->send(Job(std::move(job)))) return std::unexpected(EAGAIN);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(EAGAIN);
    }
}

LiveChildren::FileHold LiveChildren::hold_file(std::filesystem::path path, dev_t device, ino_t inode) {
    return FileHold(roster_, roster_->add_file(std::move(path), device, inode));
}

// The emptied roster_ is what marks the other hold as having nothing to forget; its number stays
// behind unused.
LiveChildren::FileHold::FileHold(FileHold&& other) noexcept
    : roster_(std::move(other.roster_)), number_(other.number_) {}

LiveChildren::FileHold& LiveChildren::FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        // The file held so far comes off the list first, as its number is about to be overwritten.
        if (roster_) roster_->forget_file(number_);
        roster_ = std::move(other.roster_);
        number_ = other.number_;
    }
    return *this;
}

LiveChildren::FileHold::~FileHold() {
    if (roster_) roster_->forget_file(number_);
}

}  // namespace tolvarin::process
