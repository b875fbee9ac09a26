#include "audio/system/monitor_capture_source.h"

#include <utility>

#include "audio/sender_slot.h"
#include "audio/spawn_thread.h"

namespace tolvarin::audio::system {
namespace {

using detail::Cmd;
using detail::StartCmd;
using detail::StopCmd;
using Unit = std::monostate;

// The capture's end of the layer: folds each buffer list to a block and
// hands it on without waiting for the channel.
class CaptureOutput final : public MonitorOutput {
public:
    SenderSlot slot;

    void on_buffers(bool non_interleaved, std::uint32_t channels, std::size_t frames,
                    std::span<const AudioBufferView> buffers, std::optional<CaptureTime> captured_at) override {
        std::optional<Block> block = audio_buffers_to_mono(non_interleaved, channels, frames, buffers);
        if (!block) return;
        block->captured_at = captured_at;
        slot.deliver(std::move(*block));
    }

    // The consumer sees the end of the system input.
    void on_stopped_with_error() override { slot.clear(); }
};

// Waits for the one answer of a layer call. No answer in time, or a layer
// that dropped the call without answering, both count as timed out.
template <class Call>
Outcome ask(Call&& call, std::chrono::milliseconds limit) {
    auto [tx, rx] = channel::bounded<Outcome>(1);
    // The only sender goes to the layer, so one that drops the call without
    // answering ends the wait early.
    call([tx = std::move(tx)](Outcome outcome) mutable { (void)tx.try_send(std::move(outcome)); });
    auto answer = rx.recv_timeout(limit);
    if (!answer) return std::unexpected(SystemAudioUnavailable::failed(kTimedOut));
    return std::move(*answer);
}

// The outcome is not needed: the capture is being given up either way.
void stop_capture(MonitorLayer& layer, std::chrono::milliseconds limit) {
    auto [tx, rx] = channel::bounded<Unit>(1);
    layer.stop([tx = std::move(tx)]() mutable { (void)tx.try_send(Unit{}); });
    (void)rx.recv_timeout(limit);
}

void run_capture(std::unique_ptr<MonitorLayer> layer, channel::Receiver<Cmd> commands, channel::Sender<Outcome> ready,
                 MonitorCaptureTimeouts timeouts) {
    Outcome prepared = ask([&](Answer done) { layer->prepare(std::move(done)); }, timeouts.prepare);
    if (!prepared) {
        (void)ready.try_send(std::move(prepared));
        return;
    }
    auto output = std::make_shared<CaptureOutput>();
    (void)ready.try_send(Outcome{});

    bool started = false;
    for (;;) {
        auto cmd = commands.recv();
        if (!cmd) break;
        if (auto* start = std::get_if<StartCmd>(&*cmd)) {
            output->slot.put(std::move(start->blocks));
            Outcome outcome = ask([&](Answer done) { layer->start(output, std::move(done)); }, timeouts.start);
            if (outcome) {
                started = true;
            } else {
                output->slot.clear();
                stop_capture(*layer, timeouts.stop);
            }
            (void)start->reply.try_send(std::move(outcome));
            continue;
        }
        auto& stop = std::get<StopCmd>(*cmd);
        stop_capture(*layer, timeouts.stop);
        output->slot.clear();
        (void)stop.reply.try_send(Unit{});
        return;
    }
    // The source went away without a stop.
    if (started) stop_capture(*layer, timeouts.stop);
    output->slot.clear();
}

}  // namespace

std::expected<MonitorCaptureSource, SystemAudioUnavailable> MonitorCaptureSource::open(
    std::unique_ptr<MonitorLayer> layer, MonitorCaptureTimeouts timeouts) {
    auto [cmd_tx, cmd_rx] = channel::bounded<Cmd>(2);
    auto [ready_tx, ready_rx] = channel::bounded<Outcome>(1);
    std::optional<std::thread> thread =
        spawn_thread([layer = std::move(layer), commands = std::move(cmd_rx), ready = std::move(ready_tx),
                      timeouts]() mutable {
            try {
                run_capture(std::move(layer), std::move(commands), std::move(ready), timeouts);
            } catch (...) {
                // The caller sees the capture thread end without an answer.
            }
        });
    if (!thread) return std::unexpected(SystemAudioUnavailable::failed(kSpawnFailed));

    auto answer = ready_rx.recv_timeout(timeouts.ready);
    if (answer && *answer) return MonitorCaptureSource(std::move(*thread), std::move(cmd_tx), timeouts);
    if (answer) {
        thread->join();
        return std::unexpected(std::move(*answer).error());
    }
    const bool timed_out = answer.error() == channel::RecvError::Timeout;
    {
        // The thread ends once its command channel is closed.
        auto closing = std::move(cmd_tx);
    }
    thread->join();
    return std::unexpected(SystemAudioUnavailable::failed(timed_out ? kTimedOut : kCaptureThreadEnded));
}

MonitorCaptureSource::MonitorCaptureSource(MonitorCaptureSource&& other) noexcept
    : thread_(std::exchange(other.thread_, std::nullopt)),
      commands_(std::exchange(other.commands_, std::nullopt)),
      started_(std::exchange(other.started_, false)),
      timeouts_(other.timeouts_) {}

Result<void> MonitorCaptureSource::start(BlockSender sender) {
    if (!commands_) return fail(AppError(AppError::Kind::MicUnavailable, "source already stopped"));
    auto [reply_tx, reply_rx] = channel::bounded<Outcome>(1);
    if (!commands_->send(StartCmd{std::move(sender), std::move(reply_tx)})) {
        return fail(AppError(AppError::Kind::MicUnavailable, std::string(kCaptureThreadEnded)));
    }
    auto reply = reply_rx.recv_timeout(timeouts_.start_reply);
    if (!reply) {
        if (reply.error() == channel::RecvError::Disconnected) {
            return fail(AppError(AppError::Kind::MicUnavailable, std::string(kCaptureThreadEnded)));
        }
        return fail(SystemAudioUnavailable::failed(kTimedOut).to_app_error());
    }
    if (!*reply) return fail(reply->error().to_app_error());
    started_ = true;
    return {};
}

void MonitorCaptureSource::shutdown() {
    if (commands_) {
        std::optional<channel::Sender<Cmd>> commands = std::exchange(commands_, std::nullopt);
        if (started_) {
            auto [reply_tx, reply_rx] = channel::bounded<Unit>(1);
            if (commands->send(StopCmd{std::move(reply_tx)})) (void)reply_rx.recv_timeout(timeouts_.stop_reply);
        }
    }
    started_ = false;
    if (thread_) {
        if (thread_->joinable()) thread_->join();
        thread_.reset();
    }
}

}  // namespace tolvarin::audio::system
