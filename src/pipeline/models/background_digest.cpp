/*
 * Hashes a stream of pieces on a helper thread while lending the caller a fixed set of buffers. A
 * buffer's index leaves free_ in acquire(), enters queue_ in submit(), and returns to free_ once
 * run() has hashed it. Each acquire() is paired with one submit(), and finish() comes after the
 * last of them because it ends the helper.
 */
#include "pipeline/models/background_digest.h"

#include <system_error>

namespace tolvarin::whisper_model {

BackgroundDigest::BackgroundDigest(std::size_t piece_size, std::size_t pieces)
    : piece_size_(piece_size), storage_(piece_size * pieces) {
    for (std::size_t i = 0; i < pieces; ++i) free_.push_back(i);
    try {
        helper_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Hashing on the caller's thread is only slower.
    }
}

BackgroundDigest::~BackgroundDigest() {
    {
        // Dropped before finish(): the download was given up and what is
        // still queued no longer matters.
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    stop_helper();
}

void BackgroundDigest::stop_helper() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    // After the join the helper no longer touches digest_, so finish() can read it without the
    // lock. A joined thread is not joinable, which lets the destructor call this again after
    // finish().
    if (helper_.joinable()) helper_.join();
}

std::span<char> BackgroundDigest::acquire() {
    std::unique_lock lock(mutex_);
    caller_waiting_ = true;
    piece_free_.wait(lock, [this] { return !free_.empty(); });
    caller_waiting_ = false;
    acquired_ = free_.back();
    free_.pop_back();
    return {storage_.data() + *acquired_ * piece_size_, piece_size_};
}

void BackgroundDigest::submit(std::size_t length) {
    // Needs an acquire() before it, and a length of at most piece_size_.
    const std::size_t index = *acquired_;
    acquired_.reset();
    if (!helper_.joinable()) {
        digest_.update(std::span<const char>(storage_.data() + index * piece_size_, length));
        std::lock_guard lock(mutex_);
        free_.push_back(index);
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(index, length);
        // Read under the lock: if the helper is not waiting, it checks queue_ again before it
        // sleeps, so skipping the notify loses nothing.
        wake = helper_waiting_;
    }
    if (wake) work_ready_.notify_one();
}

std::string BackgroundDigest::finish() {
    stop_helper();
    return digest_.hex_digest();
}

void BackgroundDigest::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        helper_waiting_ = true;
        work_ready_.wait(lock, [this] { return !queue_.empty() || closing_; });
        helper_waiting_ = false;
        if (queue_.empty()) return;  // closing with nothing left
        const auto [index, length] = queue_.front();
        queue_.pop_front();
        // Hashing runs unlocked so the caller can go on acquiring and submitting. The index is in
        // neither list meanwhile, so the buffer cannot be lent out.
        lock.unlock();
        digest_.update(std::span<const char>(storage_.data() + index * piece_size_, length));
        lock.lock();
        free_.push_back(index);
        if (caller_waiting_) piece_free_.notify_one();
    }
}

}  // namespace tolvarin::whisper_model
