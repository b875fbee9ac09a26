#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/audio_source.h"
#include "audio/mix/lane.h"
#include "core/error/result.h"

namespace tolvarin::audio::mixer {

// Sums the microphone and the optional system sound at 48 kHz. The two run
// on separate clocks and reach us through separate buffers, so blocks that
// carry their capture time are placed by it: a lane that stalls and then
// delivers its backlog, or that starts later than the other, stays lined up
// with it, and what comes too late for the mix is dropped. Blocks without a
// time follow each other in the order they arrive. The microphone may run
// ahead of system sound that has not come by the microphone wait; system
// sound that runs ahead by more than the maximum lead loses its oldest
// samples. The recording begins where the microphone begins.
class Mixer {
public:
    static constexpr std::uint32_t kRate = 48000;

    static Result<Mixer> create(std::uint32_t mic_rate, bool has_system, std::uint32_t system_rate,
                                std::uint32_t max_system_lead, std::uint32_t mic_wait);

    void feed_mic(std::span<const float> block, std::optional<CaptureTime> captured_at = std::nullopt);
    // Feeds the system lane, if there is one, then trims it to the lead.
    void feed_system(std::span<const float> block, std::optional<CaptureTime> captured_at = std::nullopt);
    void end_mic() { mic_.end(out_, late_before()); }
    void end_system() {
        if (system_) system_->end(out_, late_before());
    }

    // For lanes whose blocks carry no time: lines them up once the second
    // one has been fed its first block. Both newest blocks end at about the
    // same moment, so the lane that started earlier keeps only what lines
    // up with the other: system sound queued before the microphone began is
    // dropped, and a system lane that begins after the microphone gets the
    // silence in front that lines its first block up with the newest
    // microphone samples. Timed lanes are placed by their times instead.
    void line_up_lanes();

    // Appends the soft-clipped mix of what can be produced now.
    void drain(std::vector<float>& output);

    bool has_system() const { return system_.has_value(); }
    // Samples held, not counting the silence of a gap before them.
    std::size_t mic_queued() const { return mic_.queue().size(); }
    std::size_t system_queued() const { return system_ ? system_->queue().size() : 0; }

private:
    Mixer(Lane mic, std::optional<Lane> system, std::uint32_t max_system_lead, std::uint32_t mic_wait)
        : mic_(std::move(mic)), system_(std::move(system)), max_system_lead_(max_system_lead), mic_wait_(mic_wait) {}

    // The place on the timeline of a capture time; the first timed block
    // fixes the timeline against the clock.
    std::int64_t position_of(CaptureTime captured_at);
    std::optional<std::int64_t> place(std::optional<CaptureTime> captured_at);
    void trim_system();
    // Where the output begins once the microphone is there; false while it
    // cannot begin yet.
    bool begin();
    std::int64_t ready_end() const;
    // Before the output begins, nothing is late yet: a microphone captured
    // a little before the system sound that fixed the timeline still
    // belongs to the recording.
    std::int64_t late_before() const { return begun_ ? out_ : std::numeric_limits<std::int64_t>::min(); }

    Lane mic_;
    std::optional<Lane> system_;
    std::uint32_t max_system_lead_;
    std::uint32_t mic_wait_;
    // The place of the next sample to be produced.
    std::int64_t out_ = 0;
    bool begun_ = false;
    // A capture time and its place on the timeline.
    std::optional<std::pair<CaptureTime, std::int64_t>> anchor_;
};

}  // namespace tolvarin::audio::mixer
