/*
 * Turns peak amplitudes into meter positions and sends them to the event sink at a steady tick.
 * The wait on the stop channel is also the timer, so closing the channel ends the loop without
 * waiting out the tick.
 */
#include "app/level_meter.h"

#include <cmath>
#include <optional>

namespace tolvarin {

float level_of_peak(float peak) {
    // Written as a negated comparison so that NaN, which is not greater than anything, is caught
    // too.
    if (!(peak > 0.0f) || !std::isfinite(peak)) return 0.0f;
    // A peak of 0.1 is -20 dB, which gives (-20 + 60) / 60, about 0.67.
    const float level = (20.0f * std::log10(peak) + 60.0f) / 60.0f;
    if (level < 0.0f) return 0.0f;
    if (level > 1.0f) return 1.0f;
    return level;
}

void run_level_ticker(channel::Receiver<std::monostate> stop, std::shared_ptr<EventSink> sink,
                      std::shared_ptr<audio::level::LevelPeaks> levels, audio::mixed::SystemStatusHandle status) {
    while (true) {
        auto got = stop.recv_timeout(kLevelTick);
        if (got || got.error() != channel::RecvError::Timeout) return;
        if (levels->closed()) return;
        const bool system_active = status.system_active();
        // Both are taken every tick, so a system peak from before system
        // audio dropped out never shows later.
        const float mic = levels->take_mic();
        const float system = levels->take_system();
        sink->level(audio::level::RecordingLevel{
            .mic = level_of_peak(mic),
            .system = system_active ? std::optional<float>(level_of_peak(system)) : std::nullopt,
        });
    }
}

}  // namespace tolvarin
