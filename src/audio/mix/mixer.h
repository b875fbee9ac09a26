#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/mix/lane.h"
#include "core/error/result.h"

namespace tolvarin::audio::mixer {

// Sums the microphone and the optional system sound at 48 kHz. The two run
// on separate clocks, so they are lined up only by the order their samples
// arrive: the microphone may run ahead alone by the microphone wait, and
// system sound that runs ahead by more than the maximum lead loses its
// oldest samples.
class Mixer {
public:
    static constexpr std::uint32_t kRate = 48000;

    static Result<Mixer> create(std::uint32_t mic_rate, bool has_system, std::uint32_t system_rate,
                                std::uint32_t max_system_lead, std::uint32_t mic_wait);

    void feed_mic(std::span<const float> block) { mic_.feed(block); }
    // Feeds the system lane, if there is one, then trims it to the lead.
    void feed_system(std::span<const float> block);
    void end_mic() { mic_.end(); }
    void end_system() {
        if (system_) system_->end();
    }

    // Lines the lanes up once the second one has been fed its first block.
    // Both newest blocks end at about the same moment, so the lane that
    // started earlier keeps only what lines up with the other: system sound
    // queued before the microphone began is dropped, and a system lane that
    // begins after the microphone gets the silence in front that lines its
    // first block up with the newest microphone samples. Without this, the
    // gap between the two streams' starts would stay between them for the
    // whole recording.
    void line_up_lanes();

    // Appends the soft-clipped mix of what can be produced now.
    void drain(std::vector<float>& output);

    bool has_system() const { return system_.has_value(); }
    std::size_t mic_queued() const { return mic_.queue().size(); }
    std::size_t system_queued() const { return system_ ? system_->queue().size() : 0; }

private:
    Mixer(Lane mic, std::optional<Lane> system, std::uint32_t max_system_lead, std::uint32_t mic_wait)
        : mic_(std::move(mic)), system_(std::move(system)), max_system_lead_(max_system_lead), mic_wait_(mic_wait) {}

    std::size_t ready_count() const;

    Lane mic_;
    std::optional<Lane> system_;
    std::uint32_t max_system_lead_;
    std::uint32_t mic_wait_;
};

}  // namespace tolvarin::audio::mixer
