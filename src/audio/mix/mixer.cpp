#include "audio/mix/mixer.h"

#include <algorithm>
#include <limits>

#include "audio/mix/soft_clip.h"

namespace tolvarin::audio::mixer {

Result<Mixer> Mixer::create(std::uint32_t mic_rate, bool has_system, std::uint32_t system_rate,
                            std::uint32_t max_system_lead, std::uint32_t mic_wait) {
    Lane mic = TRY(Lane::create(mic_rate, kRate));
    std::optional<Lane> system;
    if (has_system) system.emplace(TRY(Lane::create(system_rate, kRate)));
    return Mixer(std::move(mic), std::move(system), max_system_lead, mic_wait);
}

void Mixer::feed_system(std::span<const float> block) {
    if (!system_) return;
    system_->feed(block);
    const std::size_t mic = mic_.queue().size();
    const std::size_t cap = mic > std::numeric_limits<std::size_t>::max() - max_system_lead_
                                ? std::numeric_limits<std::size_t>::max()
                                : mic + max_system_lead_;
    SampleQueue& queue = system_->queue();
    if (queue.size() > cap) queue.drop_front(queue.size() - cap);
}

void Mixer::line_up_lanes() {
    if (!system_) return;
    const std::size_t mic = mic_.queue().size();
    SampleQueue& queue = system_->queue();
    const std::size_t system = queue.size();
    if (system > mic) {
        queue.drop_front(system - mic);
    } else if (system < mic) {
        const std::span<const float> newest = queue.front(system);
        std::vector<float> lined_up(mic - system, 0.0f);
        lined_up.insert(lined_up.end(), newest.begin(), newest.end());
        queue.drop_front(system);
        queue.append(lined_up);
    }
}

std::size_t Mixer::ready_count() const {
    const std::size_t m = mic_.queue().size();
    if (!system_) return m;
    const std::size_t s = system_->queue().size();
    if (mic_.ended() || system_->ended()) return std::max(m, s);
    if (s == 0 && m > mic_wait_) return m - mic_wait_;
    return std::min(m, s);
}

void Mixer::drain(std::vector<float>& output) {
    const std::size_t n = ready_count();
    SampleQueue& mic = mic_.queue();
    const std::span<const float> from_mic = mic.front(n);
    std::span<const float> from_system;
    if (system_) from_system = system_->queue().front(n);

    output.reserve(output.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        // A lane that has run dry adds nothing; with both dry the value is 0.
        float value = i < from_mic.size() ? from_mic[i] : 0.0f;
        if (i < from_system.size()) value = i < from_mic.size() ? value + from_system[i] : from_system[i];
        output.push_back(soft_clip(value));
    }
    mic.drop_front(n);
    if (system_) system_->queue().drop_front(n);
}

}  // namespace tolvarin::audio::mixer
