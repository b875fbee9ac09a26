#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error/result.h"

namespace tolvarin::recording::encoder {

// Writes the fragments of a file being recorded, and syncs each, on a thread
// of its own and in order, so that encoding never waits for the disk: a busy
// disk's syncs would otherwise hold up a recording's worker or an import's
// encode for as long as they take. Each fragment's samples reach the disk
// before the header that makes them count. The first failure is kept and
// answered by the next push or drain; nothing after it is written. When no
// thread can be had, the writes happen on the caller's thread.
class FragmentFlusher {
public:
    struct Fragment {
        std::string samples;
        std::uint64_t samples_at = 0;
        std::string head;
        std::uint64_t head_at = 0;
    };

    // At most this many fragments wait; a push beyond waits for room.
    static constexpr std::size_t kQueued = 8;

    // `fd` is borrowed and must outlive the flusher.
    explicit FragmentFlusher(int fd);
    // Writes what is still queued, then ends the thread: a file dropped
    // without a finish keeps every fragment it was given, as before a crash.
    ~FragmentFlusher();
    FragmentFlusher(const FragmentFlusher&) = delete;
    FragmentFlusher& operator=(const FragmentFlusher&) = delete;

    Result<void> push(Fragment fragment);
    // Waits until every fragment pushed so far is written and synced.
    Result<void> drain();

private:
    void run();
    Result<void> write(const Fragment& fragment) const;

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Fragment> queue_;  // the front one is being written
    std::optional<AppError> error_;
    bool closing_ = false;
    std::optional<std::thread> thread_;
};

}  // namespace tolvarin::recording::encoder
