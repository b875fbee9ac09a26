#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "core/error/result.h"

namespace tolvarin::audio::decode {

// The pool of local transcription. Decoding is a small share of whisper's
// time: two threads keep ahead of it without taking much from whisper's own.
inline constexpr unsigned kTranscriptionWorkers = 2;

// Decodes the pieces of a recording to 16 kHz mono on a few threads of its
// own, ahead of the reader, and hands them out in piece order. Each piece is
// decoded with the last frames of the piece before it (when that one is
// its neighbour by index) leading in, so that the joined output holds every
// sample of the recording once; the pieces are still decoded each on its
// own, in parallel, with the same result as one after another. At most `workers` pieces are decoded and not yet taken,
// which bounds memory (about 7.7 MB for a piece of 120 s). When no thread can
// be had, `next` decodes on the caller's thread. The pieces must outlive it;
// the destructor stops the workers and waits for them.
class OrderedDecoder {
public:
    OrderedDecoder(std::span<const chunk::AudioChunk> pieces, unsigned workers);
    ~OrderedDecoder();
    OrderedDecoder(const OrderedDecoder&) = delete;
    OrderedDecoder& operator=(const OrderedDecoder&) = delete;

    // The samples of the next piece, or the error of decode_m4a_mono_16k;
    // call at most once per piece.
    Result<std::vector<float>> next();

private:
    void work() noexcept;

    std::span<const chunk::AudioChunk> pieces_;
    std::size_t ahead_;
    // Guarded by mutex_; `changed` wakes the workers and the reader.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0;  // pieces handed to a worker
    std::size_t taken_ = 0;    // pieces handed to the reader
    bool stopping_ = false;
    std::vector<std::optional<Result<std::vector<float>>>> done_;
    // Last: the workers start only once everything above exists.
    std::vector<std::thread> threads_;
};

}  // namespace tolvarin::audio::decode
