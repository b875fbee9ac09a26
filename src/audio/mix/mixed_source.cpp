#include "audio/mix/mixed_source.h"

#include <utility>

#include "audio/spawn_thread.h"

namespace tolvarin::audio::mixed {

using system::SystemAudioUnavailable;

MixedSource::MixedSource(AudioSourcePtr mic, AudioSourcePtr system, std::uint32_t max_system_lead,
                         std::uint32_t mic_wait)
    : mic_(std::move(mic)), system_(std::move(system)), max_system_lead_(max_system_lead), mic_wait_(mic_wait) {}

void MixedSource::drop_system() {
    if (!system_) return;
    system_started_ = false;
    system_->stop();
    system_.reset();
}

Result<void> MixedSource::start(BlockSender sender) {
    if (thread_) return fail(AppError(AppError::Kind::AudioInvalid, "source already started"));
    stopping_->store(false);
    const std::uint32_t mic_rate = mic_->format().sample_rate;

    std::optional<mixer::Mixer> mixer;
    std::optional<BlockReceiver> system_input;
    if (system_) {
        auto both = mixer::Mixer::create(mic_rate, true, system_->format().sample_rate, max_system_lead_, mic_wait_);
        if (!both) {
            system_.reset();
            status_.set_fallback_reason(SystemAudioUnavailable::failed(system::kFormatUnsupported));
        } else {
            mixer.emplace(std::move(*both));
            auto [tx, rx] = channel::bounded<Block>(kInputCapacity);
            if (auto started = system_->start(std::move(tx)); started) {
                system_started_ = true;
                status_.set_system_active(true);
                system_input.emplace(std::move(rx));
            } else {
                drop_system();
                status_.set_fallback_reason(started.error().kind() == AppError::Kind::SystemAudioDenied
                                                ? SystemAudioUnavailable::permission_denied()
                                                : SystemAudioUnavailable::could_not_start(started.error()));
                mixer.reset();
            }
        }
    }
    if (!mixer) mixer.emplace(TRY(mixer::Mixer::create(mic_rate, false, 0, max_system_lead_, mic_wait_)));

    auto [mic_tx, mic_rx] = channel::bounded<Block>(kInputCapacity);
    if (auto started = mic_->start(std::move(mic_tx)); !started) {
        if (system_started_) {
            system_started_ = false;
            system_->stop();
        }
        status_.set_system_active(false);
        return fail(std::move(started).error());
    }
    mic_started_ = true;

    auto loop = std::make_unique<MixerLoop>(std::move(*mixer), std::move(sender), std::move(mic_rx),
                                            std::move(system_input), stopping_, status_, levels_,
                                            std::exchange(on_system_lost_, nullptr));
    std::optional<std::thread> thread = spawn_thread([loop = std::move(loop), status = status_]() mutable {
        try {
            loop->run();
        } catch (...) {
            // Escaping the thread would end the process and every recording
            // with it. Instead the stream ends the way a lost microphone ends
            // it: the loop goes, and with it the output sender, so the
            // recorder sees its input end and keeps what was mixed so far.
            // The input receivers go too, so no source waits on us.
            loop.reset();
            status.set_system_active(false);
        }
    });
    if (!thread) {
        // Without a mixer nothing reads the inputs; give them up again.
        stop();
        return fail(AppError::io(kSpawnFailed));
    }
    thread_ = std::move(thread);
    return {};
}

void MixedSource::stop() {
    // First, so that system audio ending because of this stop is not taken
    // for a loss.
    stopping_->store(true);
    levels_->close();
    if (system_started_) {
        system_started_ = false;
        system_->stop();
    }
    if (mic_started_) {
        mic_started_ = false;
        mic_->stop();
    }
    if (thread_) {
        if (thread_->joinable()) thread_->join();
        thread_.reset();
    }
}

}  // namespace tolvarin::audio::mixed
