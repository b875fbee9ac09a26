#pragma once

#include <pulse/introspect.h>

#include <cstdint>
#include <memory>
#include <string>

#include "audio/pulse/pulse_loop.h"
#include "audio/pulse/pulse_record_stream.h"
#include "audio/system/monitor_layer.h"

namespace tolvarin::audio::pulse {

// How the system-audio connection names itself to the server.
inline constexpr const char* kSystemAudioClient = "Tolvarin system audio";

// "PulseAudio error: <the server's words for the code>".
std::string server_error_text(int code);

// The computer's sound through PulseAudio (or PipeWire's PulseAudio server):
// a record stream on the monitor source of the default sink, named exactly,
// 48 kHz stereo float. The capture follows the user's output: when the
// default sink changes, or the captured sink goes while another is left, it
// moves to the new default sink's monitor. Only when no sink is left (the
// servers' stand-in sink for no output does not count) does the capture stop
// with an error.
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
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    // All below run with the loop's lock held.
    void check_connection();
    // Asks the server for the default sink's monitor; the answer comes to
    // on_default_sink. A request made while one is pending is made again
    // once that one is answered, so the last change is never missed.
    void look_up_default_sink();
    // `monitor` is empty when there is no default sink; `error` is the
    // server's code when the lookup itself failed.
    void on_default_sink(std::string monitor, int error);
    // For a lost stream whose default sink is gone or not settled yet: asks
    // for every sink; the answer comes to on_other_sink.
    void look_for_other_sink();
    static void on_sink_list(pa_context* context, const pa_sink_info* info, int eol, void* self);
    // `monitor` is a sink's monitor other than the lost one, or empty.
    void on_other_sink(std::string monitor);
    void lose_capture();
    void finish_lookup();
    // A stream made for a move gets a limited time to become ready.
    void arm_move_timer();
    void disarm_move_timer();
    static void on_move_timeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    // Begins recording from the named monitor source.
    system::Outcome connect(const std::string& monitor);
    void on_stream_state(pa_stream_state_t state);
    void answer_prepare(system::Outcome outcome);
    void answer_start(system::Outcome outcome);

    std::unique_ptr<PulseLoop> loop_;
    // Everything below is touched only with the loop's lock held.
    std::unique_ptr<PulseRecordStream> stream_;
    system::Answer prepare_done_;
    system::Answer start_done_;
    pa_operation* lookup_ = nullptr;
    bool look_again_ = false;
    // What the lookup in flight has found so far.
    std::string found_monitor_;
    // The default sink's monitor as last looked up, and the one the stream
    // records from.
    std::string monitor_;
    std::string recorded_;
    // Set while a capture runs (from start to stop, or until it stopped
    // with an error).
    std::shared_ptr<system::MonitorOutput> output_;
    // The stream failed, or never became ready after a move; the next lookup
    // decides between moving on and stopping.
    bool stream_lost_ = false;
    pa_time_event* move_timer_ = nullptr;
    // Streams made for the move under way that did not become ready.
    int move_attempts_ = 0;
};

}  // namespace tolvarin::audio::pulse
