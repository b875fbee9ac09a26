#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/models/sha256.h"

namespace tolvarin::whisper_model {

// A SHA-256 digest computed on a helper thread while the caller goes on
// receiving and writing, so hashing does not add to the time of a download.
// The caller fills buffers lent by the digest and hands them back in order.
// When no thread can be started, each piece is hashed on the caller's thread.
class BackgroundDigest {
public:
    BackgroundDigest(std::size_t piece_size, std::size_t pieces);
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // A free buffer of piece_size bytes; waits while every buffer is still
    // being hashed.
    std::span<char> acquire();
    // Queues the first `length` bytes of the buffer last acquired.
    void submit(std::size_t length);
    // Waits for the queued pieces; 64 lower-case hexadecimal digits.
    std::string finish();

private:
    void run();
    void stop_helper();

    const std::size_t piece_size_;
    std::vector<char> storage_;
    Sha256 digest_;  // touched only by the helper, or by the caller when there is none
    std::optional<std::size_t> acquired_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_free_;
    std::vector<std::size_t> free_;                          // guarded by mutex_, as are the fields below
    std::deque<std::pair<std::size_t, std::size_t>> queue_;  // (buffer, length)
    bool closing_ = false;
    bool helper_waiting_ = false;
    bool caller_waiting_ = false;
    std::thread helper_;
};

}  // namespace tolvarin::whisper_model
