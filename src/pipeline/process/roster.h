#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "core/sync/mutex_protected.h"

namespace tolvarin::process {

// What an end of the program that cannot wait for their owners must still
// reach: every child that is not reaped yet (with its group when it has one
// of its own), and every file that only a child reads. Safe from any thread.
class Roster {
public:
    using Number = std::uint64_t;

    // Lists a child that is not reaped yet, in the process group `group` of
    // its own (0: none). False once everything was ended: the child is
    // killed then, and the caller reaps it.
    bool add_child(pid_t pid, pid_t group);
    // Called before the child is reaped: its id may name another process
    // from then on.
    void forget_child(pid_t pid);

    Number add_file(std::filesystem::path path, dev_t device, ino_t inode);
    void forget_file(Number number);

    // Kills every listed child, with its whole group when it has one, and
    // removes every listed file that is still the one listed. Children added
    // later are killed at once. Waits for nobody: the dead are reaped by
    // their owners, or go with the program.
    void end_all();

private:
    struct File {
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Listed {
        std::map<pid_t, pid_t> children;  // each one's group of its own, or 0
        std::map<Number, File> files;
        Number next_file = 0;
        bool ended = false;
    };
    sync::MutexProtected<Listed> listed_;
};

// Removes the file at `path` only while it is the regular file of that
// identity, so that a file someone else put under the name stays.
void remove_if_unchanged(const std::filesystem::path& path, dev_t device, ino_t inode);

}  // namespace tolvarin::process
