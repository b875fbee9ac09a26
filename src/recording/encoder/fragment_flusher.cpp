#include "recording/encoder/fragment_flusher.h"

#include <utility>

#include "audio/spawn_thread.h"
#include "recording/encoder/file_writes.h"

namespace tolvarin::recording::encoder {

FragmentFlusher::FragmentFlusher(int fd) : fd_(fd) {
    thread_ = audio::spawn_thread([this] {
        try {
            run();
        } catch (...) {
            // Only an allocation can throw here; the next push or drain
            // finds the thread gone and writes on its own thread.
            std::lock_guard lock(mutex_);
            if (!error_) error_ = AppError(AppError::Kind::Encoder, "file writer failed");
            queue_.clear();
            changed_.notify_all();
        }
    });
}

FragmentFlusher::~FragmentFlusher() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_ && thread_->joinable()) thread_->join();
}

Result<void> FragmentFlusher::push(Fragment fragment) {
    if (!thread_) {
        if (error_) return fail(*error_);
        if (auto written = write(fragment); !written) {
            error_ = written.error();
            return written;
        }
        return {};
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || queue_.size() < kQueued; });
    if (error_) return fail(*error_);
    queue_.push_back(std::move(fragment));
    changed_.notify_all();
    return {};
}

Result<void> FragmentFlusher::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || queue_.empty(); });
    if (error_) return fail(*error_);
    return {};
}

void FragmentFlusher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        // The front stays in the queue while it is written, so drain waits
        // for it; pushes only add at the back.
        const Fragment& next = queue_.front();
        lock.unlock();
        Result<void> written = write(next);
        lock.lock();
        queue_.pop_front();
        if (!written) {
            error_ = written.error();
            queue_.clear();
        }
        changed_.notify_all();
        if (error_) {
            // Nothing more is written; pushes and drains answer the error.
            changed_.wait(lock, [&] { return closing_; });
            return;
        }
    }
}

Result<void> FragmentFlusher::write(const Fragment& fragment) const {
    TRY(write_all_at(fd_, fragment.samples, fragment.samples_at));
    TRY(sync_data(fd_));
    TRY(write_all_at(fd_, fragment.head, fragment.head_at));
    return sync_data(fd_);
}

}  // namespace tolvarin::recording::encoder
