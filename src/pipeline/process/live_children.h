#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/sync/channel.h"
#include "pipeline/process/child.h"
#include "pipeline/process/roster.h"

namespace tolvarin::process {

// The children of the program's writers (the local engine, the command-line
// tool) and the files only they read. No child outlives the program: each
// dies with it even when it is killed, a child in a group of its own with
// everything in that group (through the group's guard), and an end that
// leaves work running ends them all at once (end_all). The composition root
// owns it and hands it to the writers.
//
// The kernel ends a child when the thread that started it ends, not the
// process, and a job's thread may end before a child it started. So every
// child starts on one thread of this object, which lives until the object
// goes; started at the first child.
class LiveChildren {
public:
    LiveChildren() = default;
    // Stops the starting thread; a child still running dies with it.
    ~LiveChildren();
    LiveChildren(const LiveChildren&) = delete;
    LiveChildren& operator=(const LiveChildren&) = delete;

    // As process::spawn, with the child bound to the program's life and
    // listed until it is reaped. Fails with ECANCELED after end_all, and
    // with EAGAIN when no thread can be had.
    std::expected<Spawned, int> spawn(const SpawnOptions& options);

    // Keeps a file that a child reads listed, for end_all, while it lives.
    class FileHold {
    public:
        FileHold(FileHold&& other) noexcept;
        FileHold& operator=(FileHold&& other) noexcept;
        FileHold(const FileHold&) = delete;
        ~FileHold();

    private:
        friend class LiveChildren;
        FileHold(std::shared_ptr<Roster> roster, Roster::Number number)
            : roster_(std::move(roster)), number_(number) {}
        std::shared_ptr<Roster> roster_;
        Roster::Number number_;
    };
    // `path` is the regular file of that identity, just created by the caller.
    FileHold hold_file(std::filesystem::path path, dev_t device, ino_t inode);

    // For an end that cannot wait: kills every child (each whole group that
    // one leads) and removes the held files, without waiting for anyone.
    // Every later spawn fails.
    void end_all() { roster_->end_all(); }

private:
    using Job = std::move_only_function<void()>;
    void start_thread();

    std::shared_ptr<Roster> roster_ = std::make_shared<Roster>();
    std::once_flag started_;
    std::optional<channel::Sender<Job>> jobs_;  // set once the thread runs
    std::thread thread_;
};

}  // namespace tolvarin::process
