/*
 * Opens a MonitorCaptureSource over a PulseMonitorLayer with the default timeouts, hands an open
 * failure on as it is, and otherwise moves the source to the heap.
 */
#include "audio/system/platform_system_audio.h"

#include <memory>

#include "audio/pulse/pulse_monitor.h"
#include "audio/system/monitor_capture_source.h"

namespace tolvarin::audio::system {

std::expected<AudioSourcePtr, SystemAudioUnavailable> open_platform_default() {
    auto source = MonitorCaptureSource::open(std::make_unique<pulse::PulseMonitorLayer>());
    if (!source) return std::unexpected(std::move(source).error());
    return std::make_unique<MonitorCaptureSource>(std::move(*source));
}

}  // namespace tolvarin::audio::system
