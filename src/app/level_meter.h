#pragma once

#include <memory>
#include <variant>

#include "app/event_sink.h"
#include "audio/level/level_peaks.h"
#include "audio/mix/system_status.h"
#include "core/sync/channel.h"

namespace tolvarin {

// How often the meters are sent while recording.
inline constexpr auto kLevelTick = std::chrono::milliseconds(83);

// The meter position of a peak amplitude (1.0 = full scale): −60 dBFS and
// below is 0, full scale 1, linear in dB between. Zero, negative, infinite
// and NaN peaks give 0.
float level_of_peak(float peak);

// The ticker thread's body: every tick sends the levels since the last tick
// until the stop channel closes (or carries a message) or the peaks close.
// Holds no lock of the core.
void run_level_ticker(channel::Receiver<std::monostate> stop, std::shared_ptr<EventSink> sink,
                      std::shared_ptr<audio::level::LevelPeaks> levels, audio::mixed::SystemStatusHandle status);

}  // namespace tolvarin
