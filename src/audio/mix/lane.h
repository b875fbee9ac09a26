#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/mix/sample_queue.h"
#include "audio/resample/linear_resampler.h"
#include "core/error/result.h"

namespace tolvarin::audio::mixer {

// One input of the mixer: its blocks resampled to the mix rate and queued
// until they are mixed, each sample at a place on the mix's timeline (in
// samples at the mix rate). A block goes where its capture time puts it, or
// right after the lane's samples when it has none.
class Lane {
public:
    // How far a block's time may stray from where the lane's samples end
    // before it is believed: the servers' timing wobbles by a few
    // milliseconds, and following every wobble would cut the sound into
    // pieces. 20 ms at 48 kHz.
    static constexpr std::int64_t kTolerance = 960;
    // A time further off than this is not believed at all: the block
    // follows the lane's samples, as one without a time. 10 s at 48 kHz.
    static constexpr std::int64_t kMaxJump = 480000;
    // A lane that stays off its times by more than this, the same way, for
    // this many blocks in a row moves by the least of those offsets: the
    // first times of a stream are the roughest, and a device clock drifts.
    // 2 ms at 48 kHz.
    static constexpr std::int64_t kSettle = 96;
    static constexpr int kSettleBlocks = 10;

    static Result<Lane> create(std::uint32_t input_rate, std::uint32_t mix_rate);

    // Resamples the block and places it at `at`, or after the lane's samples
    // without it. A lane's first block without a time goes to `mix`, the
    // place the mix has reached, as does one that comes after the lane ran
    // dry (the mix has moved on without it). Samples that fall before
    // `late_before` are late and dropped.
    void feed(std::span<const float> block, std::optional<std::int64_t> at, std::int64_t mix,
              std::int64_t late_before);
    // Flushes the resampler once; the lane takes no more input.
    void end(std::int64_t mix, std::int64_t late_before);
    bool ended() const { return ended_; }

    // Whether the lane has a place on the timeline yet: it had samples.
    bool placed() const { return placed_; }
    // Whether the lane's last block came with its capture time.
    bool timed() const { return timed_; }
    // The place of the queue's first sample, and of the one after its last.
    std::int64_t head() const { return head_; }
    std::int64_t end_position() const { return head_ + static_cast<std::int64_t>(queue_.size()); }
    // Moves the queue to begin at `head`.
    void move_to(std::int64_t head);
    // Drops the samples placed before `position`.
    void drop_before(std::int64_t position);
    // Drops the oldest `n` samples; the others move up in their stead.
    void drop_oldest(std::size_t n);

    SampleQueue& queue() { return queue_; }
    const SampleQueue& queue() const { return queue_; }

private:
    explicit Lane(resample::LinearResampler resampler) : resampler_(std::move(resampler)) {}

    void put(std::span<const float> samples, std::optional<std::int64_t> at, std::int64_t mix,
             std::int64_t late_before);

    // How far to move the lane, once it has stayed off the same way long
    // enough.
    std::optional<std::int64_t> settle(std::int64_t off);

    resample::LinearResampler resampler_;
    SampleQueue queue_;
    std::vector<float> scratch_;
    std::int64_t head_ = 0;
    // Where the sample after the last one put belongs, even when the late
    // ones were dropped: the next block follows on from there.
    std::int64_t next_ = 0;
    // Timed blocks in a row that were off the same way, the sign of that
    // way, and the least offset among them.
    int streak_ = 0;
    int streak_sign_ = 0;
    std::int64_t streak_least_ = 0;
    bool placed_ = false;
    bool timed_ = false;
    bool ended_ = false;
};

}  // namespace tolvarin::audio::mixer
