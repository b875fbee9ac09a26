#pragma once

#include <atomic>
#include <cstdint>

namespace tolvarin {

// The stop test of one search: answers true once a newer search has begun.
// It reads the core's search generation, so it must not outlive the core;
// a search asks it between files.
class SearchStop {
public:
    SearchStop(const std::atomic<std::uint64_t>& generation, std::uint64_t mine)
        : generation_(&generation), mine_(mine) {}

    bool operator()() const { return generation_->load(std::memory_order_acquire) != mine_; }

    std::uint64_t generation() const { return mine_; }

private:
    const std::atomic<std::uint64_t>* generation_;
    std::uint64_t mine_;
};

}  // namespace tolvarin
