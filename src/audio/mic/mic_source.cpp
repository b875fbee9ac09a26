#include "audio/mic/mic_source.h"

#include <utility>
#include <vector>

#include "audio/mic/mic_samples.h"
#include "audio/mic/pick_config.h"
#include "audio/pulse/pulse_input.h"
#include "audio/sender_slot.h"
#include "audio/spawn_thread.h"

namespace tolvarin::audio::mic {
namespace {

using Unit = std::monostate;

AppError unavailable(const char* text) { return AppError(AppError::Kind::MicUnavailable, text); }

void run_capture(BlockSender out, std::shared_ptr<InputDevice> device, MicConfig config,
                 channel::Receiver<Unit> stop, channel::Sender<Result<void>> ready) {
    auto slot = std::make_shared<SenderSlot>();
    slot->put(std::move(out));

    // Handlers run on the layer's real-time thread: they allocate only the
    // block, and never wait for the slot or the channel.
    DataHandler on_data = [slot, config](const InputBuffer& buffer) {
        Block block = to_mono_block(buffer.format, config.channels, buffer.bytes);
        block.captured_at = buffer.captured_at;
        slot->offer(std::move(block));
    };
    ErrorHandler on_error = [slot](StreamErrorKind kind) {
        if (is_fatal(kind)) slot->clear();
    };

    std::unique_ptr<InputStream> stream = device->build_input_stream(config, on_data, on_error);
    if (!stream) {
        (void)ready.try_send(fail(unavailable("cannot open the microphone")));
        return;
    }
    if (!stream->play()) {
        (void)ready.try_send(fail(unavailable("cannot start the microphone")));
        return;
    }
    (void)ready.try_send(Result<void>{});

    // A stop message or a closed channel (the source is gone) both end it.
    (void)stop.recv();
    // The stream first, so no handler can refill the slot after it is empty.
    stream.reset();
    slot->clear();
}

}  // namespace

Result<MicSource> MicSource::open_default() {
    pulse::PulseInputHost host;
    return open_default(host);
}

Result<MicSource> MicSource::open_default(InputHost& host) {
    std::shared_ptr<InputDevice> device = host.default_input_device();
    if (!device) return fail(unavailable("no input device"));
    std::optional<std::vector<DeviceConfigRange>> reported = device->supported_input_configs();
    if (!reported) return fail(unavailable("cannot query input configs"));
    std::vector<ConfigRange> usable;
    for (const DeviceConfigRange& r : *reported) {
        if (auto format = mic_format_of(r.format)) usable.push_back({r.min_rate, r.max_rate, r.channels, *format});
    }
    std::optional<MicConfig> config = pick_config(usable);
    if (!config) return fail(unavailable("no usable input configuration"));
    return MicSource(std::move(device), *config);
}

// Moved-from optionals stay engaged, so the parts are taken out explicitly.
MicSource::MicSource(MicSource&& other) noexcept
    : device_(std::move(other.device_)),
      config_(other.config_),
      thread_(std::exchange(other.thread_, std::nullopt)),
      stop_(std::exchange(other.stop_, std::nullopt)) {}

MicSource::~MicSource() {
    // Dropping the stop sender closes the channel, which ends the capture.
    stop_.reset();
    if (thread_ && thread_->joinable()) thread_->detach();
}

Result<void> MicSource::start(BlockSender sender) {
    if (thread_) return fail(unavailable("source already started"));
    auto [stop_tx, stop_rx] = channel::bounded<Unit>(1);
    auto [ready_tx, ready_rx] = channel::bounded<Result<void>>(1);

    std::optional<std::thread> thread =
        spawn_thread([out = std::move(sender), device = device_, config = config_, stop = std::move(stop_rx),
                      ready = std::move(ready_tx)]() mutable {
            // An exception must not escape the thread; the closed ready
            // channel tells the caller that the capture failed.
            try {
                run_capture(std::move(out), std::move(device), config, std::move(stop), std::move(ready));
            } catch (...) {
            }
        });
    if (!thread) return fail(unavailable(kSpawnFailed));

    auto answer = ready_rx.recv();
    if (!answer) {
        thread->join();
        return fail(unavailable("microphone thread failed"));
    }
    if (!*answer) {
        thread->join();
        return fail(std::move(*answer).error());
    }
    thread_ = std::move(thread);
    stop_ = std::move(stop_tx);
    return {};
}

void MicSource::stop() {
    if (stop_) {
        (void)stop_->send(Unit{});
        stop_.reset();
    }
    if (thread_) {
        if (thread_->joinable()) thread_->join();
        thread_.reset();
    }
}

}  // namespace tolvarin::audio::mic
