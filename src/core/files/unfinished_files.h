#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/sync/mutex_protected.h"

namespace tolvarin::atomic {

// The temporary files being written now in folders the user chose (a package
// on its way to its name), so that an end of the program that leaves their
// writers running can still take them away. Copies share one list; safe from
// any thread.
class UnfinishedFiles {
    struct State;

public:
    // Keeps one file in the list while it lives.
    class Entry {
    public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        ~Entry();

    private:
        friend class UnfinishedFiles;
        Entry(std::shared_ptr<State> state, std::uint64_t number) : state_(std::move(state)), number_(number) {}

        std::shared_ptr<State> state_;
        std::uint64_t number_;
    };

    // Lists `path`, a file the caller has just created, until the answer goes.
    Entry add(std::filesystem::path path);
    // Empties the list and answers the files it held, for removal elsewhere.
    std::vector<std::filesystem::path> take_all();
    // Removes every file listed now and empties the list. A writer still at
    // work finds its file gone and fails; a file that already took its name
    // is not listed any more.
    void remove_all();

private:
    struct Listed {
        std::map<std::uint64_t, std::filesystem::path> files;
        std::uint64_t next = 0;
    };
    struct State {
        sync::MutexProtected<Listed> listed;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tolvarin::atomic
