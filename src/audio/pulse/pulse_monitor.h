#pragma once

#include <pulse/introspect.h>

#include <memory>

#include "audio/pulse/pulse_loop.h"
#include "audio/pulse/pulse_record_stream.h"
#include "audio/system/monitor_layer.h"

namespace tolvarin::audio::pulse {

// How the system-audio connection names itself to the server.
inline constexpr const char* kSystemAudioClient = "Tolvarin system audio";

// The computer's sound through PulseAudio: a record stream on the monitor of
// the default sink, 48 kHz stereo float. A stream that fails after it
// started is the capture stopping with an error.
class PulseMonitorLayer final : public system::MonitorLayer {
public:
    PulseMonitorLayer() = default;
    ~PulseMonitorLayer() override;
    PulseMonitorLayer(const PulseMonitorLayer&) = delete;
    PulseMonitorLayer& operator=(const PulseMonitorLayer&) = delete;

    void prepare(system::Answer done) override;
    void start(std::shared_ptr<system::MonitorOutput> output, system::Answer done) override;
    void stop(std::function<void()> done) override;

private:
    static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
    // On the loop's thread, with its lock held.
    void check_connection();
    void answer_prepare(system::Outcome outcome);
    void answer_start(system::Outcome outcome);

    std::unique_ptr<PulseLoop> loop_;
    // Everything below is touched only with the loop's lock held.
    std::unique_ptr<PulseRecordStream> stream_;
    system::Answer prepare_done_;
    system::Answer start_done_;
    pa_operation* lookup_ = nullptr;
};

}  // namespace tolvarin::audio::pulse
