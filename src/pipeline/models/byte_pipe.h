#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace tolvarin::whisper_model {

// A bounded stream of bytes from one thread to another.
class BytePipe {
public:
    explicit BytePipe(std::size_t capacity);

    // Waits for room and takes all of `bytes`; false when the reader has
    // abandoned the pipe.
    bool write(std::span<const char> bytes);
    // No more bytes will come.
    void close();

    // Waits for bytes; answers how many were copied, 0 once the pipe is
    // closed and drained (or abandoned).
    std::size_t read(std::span<char> into);
    // The reader is gone: a waiting writer returns at once.
    void abandon();

private:
    std::mutex mutex_;
    std::condition_variable readable_;
    std::condition_variable writable_;
    std::vector<char> ring_;  // guarded by mutex_, as are the fields below
    std::size_t start_ = 0;
    std::size_t size_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    // Who is asleep; waking only a sleeper keeps the hand-over cheap.
    bool reader_waiting_ = false;
    bool writer_waiting_ = false;
};

}  // namespace tolvarin::whisper_model
