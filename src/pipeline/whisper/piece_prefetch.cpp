#include "pipeline/whisper/piece_prefetch.h"

#include <exception>

#include "audio/decode/decode_m4a.h"
#include "audio/spawn_thread.h"

namespace tolvarin::pipeline::whisper {

PiecePrefetch::PiecePrefetch(Work work) : work_(std::move(work)) {
    thread_ = audio::spawn_thread([this] { run(); });
}

PiecePrefetch::~PiecePrefetch() {
    if (thread_ && thread_->joinable()) thread_->join();
}

void PiecePrefetch::run() noexcept {
    try {
        result_.emplace(work_());
    } catch (const std::exception&) {
        // Only memory can run out here (the decoder catches its own); a
        // piece too large to hold is as unreadable as a damaged one.
        result_.emplace(fail(audio::decode::invalid("not a valid m4a file")));
    }
}

Result<std::vector<float>> PiecePrefetch::take() {
    if (thread_) {
        thread_->join();
        thread_.reset();
    } else if (!result_) {
        run();
    }
    return std::move(*result_);
}

}  // namespace tolvarin::pipeline::whisper
