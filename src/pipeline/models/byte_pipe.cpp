/*
 * Carries bytes between two threads through a fixed ring, where start_ is the oldest byte and
 * size_ the number held. write() sleeps while the ring is full and read() while it is empty, each
 * waking the other after moving bytes. close() ends the stream from the writing side, abandon()
 * from the reading side.
 */
#include "pipeline/models/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace tolvarin::whisper_model {

BytePipe::BytePipe(std::size_t capacity) : ring_(capacity) {}

bool BytePipe::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        std::unique_lock lock(mutex_);
        writer_waiting_ = true;
        writable_.wait(lock, [this] { return size_ < ring_.size() || abandoned_; });
        writer_waiting_ = false;
        if (abandoned_) return false;
        // Copy into the free space, which may wrap around the end once.
        const std::size_t end = (start_ + size_) % ring_.size();
        // With a capacity of 8, start_ 6 and size_ 4, end is 2 and 4 bytes fit before start_. With
        // start_ 2 and size_ 3, end is 5 and 3 bytes fit before the edge; the next round continues
        // at 0.
        const std::size_t contiguous = end >= start_ ? ring_.size() - end : start_ - end;
        const std::size_t n = std::min({bytes.size(), ring_.size() - size_, contiguous});
        std::memcpy(ring_.data() + end, bytes.data(), n);
        size_ += n;
        bytes = bytes.subspan(n);
        const bool wake = reader_waiting_;
        lock.unlock();
        if (wake) readable_.notify_one();
    }
    return true;
}

void BytePipe::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    readable_.notify_all();
}

std::size_t BytePipe::read(std::span<char> into) {
    std::unique_lock lock(mutex_);
    reader_waiting_ = true;
    readable_.wait(lock, [this] { return size_ > 0 || closed_ || abandoned_; });
    reader_waiting_ = false;
    // Abandoning drops what the ring still holds, whereas after close() it is read out first.
    if (abandoned_) return 0;
    std::size_t copied = 0;
    while (copied < into.size() && size_ > 0) {
        const std::size_t n = std::min({into.size() - copied, size_, ring_.size() - start_});
        std::memcpy(into.data() + copied, ring_.data() + start_, n);
        start_ = (start_ + n) % ring_.size();
        size_ -= n;
        copied += n;
    }
    const bool wake = writer_waiting_;
    lock.unlock();
    if (wake) writable_.notify_one();
    return copied;
}

void BytePipe::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    writable_.notify_all();
    readable_.notify_all();
}

}  // namespace tolvarin::whisper_model
