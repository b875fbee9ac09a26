#pragma once

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::pipeline::whisper {

// Prepares the samples of one piece on a thread of its own, so that reading,
// decoding and the voice-activity detector of the next piece run while
// whisper works on the current one. When no thread can be had, the work runs
// on the caller's thread in `take`. The destructor waits for the work.
class PiecePrefetch {
public:
    using Work = std::function<Result<std::vector<float>>()>;

    explicit PiecePrefetch(Work work);
    ~PiecePrefetch();
    PiecePrefetch(const PiecePrefetch&) = delete;
    PiecePrefetch& operator=(const PiecePrefetch&) = delete;

    // Waits for the samples; call once.
    Result<std::vector<float>> take();

private:
    void run() noexcept;

    Work work_;
    std::optional<Result<std::vector<float>>> result_;
    std::optional<std::thread> thread_;
};

}  // namespace tolvarin::pipeline::whisper
