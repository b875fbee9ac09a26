/*
 * Worker threads claim piece indexes in rising order, decode without holding the lock and park
 * each result in its slot of done_. The reader waits in next() for the slot at taken_, empties it
 * and moves on, so pieces may finish in any order yet leave in sequence. Raising taken_ also lets
 * the workers claim further.
 */
#include "audio/decode/ordered_decoder.h"

#include <algorithm>
#include <exception>

#include "audio/decode/decode_m4a.h"
#include "audio/spawn_thread.h"

namespace tolvarin::audio::decode {
namespace {

Result<std::vector<float>> decode_guarded(std::span<const chunk::AudioChunk> pieces, std::size_t index) noexcept {
    try {
        PieceNeighbours place;
        // Only the piece right before it in the recording leads in; a list
        // with gaps starts the piece after a gap alone.
        if (index > 0 && pieces[index - 1].index + 1 == pieces[index].index) place.before = pieces[index - 1].bytes;
        place.last = index + 1 == pieces.size();
        return decode_m4a_mono_16k(pieces[index].bytes, place);
    } catch (const std::exception&) {
        // Only memory can run out here; the piece is then as unreadable as
        // a damaged one.
        return fail(invalid("not a valid m4a file"));
    }
}

}  // namespace

OrderedDecoder::OrderedDecoder(std::span<const chunk::AudioChunk> pieces, unsigned workers)
    : pieces_(pieces), ahead_(std::max(workers, 1u)), done_(pieces.size()) {
    const std::size_t wanted = std::min<std::size_t>(workers, pieces.size());
    for (std::size_t i = 0; i < wanted; ++i) {
        auto thread = spawn_thread([this] { work(); });
        // Fewer threads than wanted still get through every piece, since each worker claims until
        // none is left.
        if (!thread) break;
        threads_.push_back(std::move(*thread));
    }
}

OrderedDecoder::~OrderedDecoder() {
    {
        // Setting the flag under the lock keeps a worker that has just tested it from sleeping
        // through the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void OrderedDecoder::work() noexcept {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                // With ahead_ 2 and taken_ 3, pieces 3 and 4 may be claimed; piece 5 waits until
                // taken_ is 4.
                return stopping_ || claimed_ == pieces_.size() || claimed_ < taken_ + ahead_;
            });
            if (stopping_ || claimed_ == pieces_.size()) return;
            index = claimed_++;
        }
        Result<std::vector<float>> samples = decode_guarded(pieces_, index);
        {
            std::lock_guard lock(mutex_);
            done_[index].emplace(std::move(samples));
        }
        // Reader and workers wait on the same variable, so waking just one could pick a worker and
        // leave the reader asleep.
        changed_.notify_all();
    }
}

Result<std::vector<float>> OrderedDecoder::next() {
    if (threads_.empty()) {
        std::lock_guard lock(mutex_);
        return decode_guarded(pieces_, taken_++);
    }
    Result<std::vector<float>> samples = [&] {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[taken_].has_value(); });
        Result<std::vector<float>> out = std::move(*done_[taken_]);
        done_[taken_].reset();
        ++taken_;
        return out;
    }();
    changed_.notify_all();
    return samples;
}

}  // namespace tolvarin::audio::decode
