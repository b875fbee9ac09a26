/*
 * Keeps a numbered list of paths behind a lock, in state shared by the list's copies and its
 * entries. add lists a path, and the Entry it returns takes it off when destroyed, unless take_all
 * emptied the list first.
 */
#include "core/files/unfinished_files.h"

#include <utility>

#include <unistd.h>

namespace tolvarin::atomic {

namespace fs = std::filesystem;

UnfinishedFiles::Entry::Entry(Entry&& other) noexcept
    : state_(std::move(other.state_)), number_(other.number_) {}

UnfinishedFiles::Entry::~Entry() {
    if (!state_) return;
    // Numbers are not reused, so after take_all this erases nothing and cannot hit a later file.
    state_->listed.with_locked([&](Listed& listed) { listed.files.erase(number_); });
}

UnfinishedFiles::Entry UnfinishedFiles::add(fs::path path) {
    const std::uint64_t number = state_->listed.with_locked([&](Listed& listed) {
        const std::uint64_t n = listed.next++;
        listed.files.emplace(n, std::move(path));
        return n;
    });
    return Entry(state_, number);
}

std::vector<fs::path> UnfinishedFiles::take_all() {
    // Only the swap happens under the lock; the paths are copied out after it.
    const auto files = state_->listed.with_locked([](Listed& listed) { return std::exchange(listed.files, {}); });
    std::vector<fs::path> out;
    out.reserve(files.size());
    for (const auto& [number, path] : files) out.push_back(path);
    return out;
}

void UnfinishedFiles::remove_all() {
    // Out of the lock: a folder that stopped answering holds up only this.
    for (const fs::path& path : take_all()) ::unlink(path.c_str());
}

}  // namespace tolvarin::atomic
