/*
 * Runs the mixer thread's work: wait for either input, feed the block to the mixer, then send
 * whatever can be mixed. The first block of the second input to arrive also triggers the lining up
 * of the lanes. Losing system sound swaps in a silent channel and the loop goes on, while the end
 * of the microphone flushes both lanes and ends it.
 */
#include "audio/mix/mixer_loop.h"

#include <utility>
#include <vector>

#include "core/sync/select.h"

namespace tolvarin::audio::mixed {

// Moving the receiver out leaves the `system` optional engaged, so `system_open_` still tells
// whether an input was passed.
MixerLoop::MixerLoop(mixer::Mixer mixer, BlockSender output, BlockReceiver mic, std::optional<BlockReceiver> system,
                     std::shared_ptr<std::atomic<bool>> stopping, SystemStatusHandle status,
                     std::shared_ptr<level::LevelPeaks> levels, SystemLostCallback on_system_lost)
    : mixer_(std::move(mixer)),
      output_(std::move(output)),
      mic_(std::move(mic)),
      system_(system ? std::move(*system) : [this] {
          auto [tx, rx] = channel::bounded<Block>(1);
          idle_.emplace(std::move(tx));
          return std::move(rx);
      }()),
      system_open_(system.has_value()),
      stopping_(std::move(stopping)),
      status_(std::move(status)),
      levels_(std::move(levels)),
      on_system_lost_(std::move(on_system_lost)) {}

void MixerLoop::run() {
    // Alternating which input is looked at first keeps a busy microphone
    // from starving the system input, and the other way round.
    bool mic_first = true;
    for (;;) {
        const channel::Ready ready = mic_first ? channel::select(mic_, system_) : channel::select(system_, mic_);
        // `Ready` names an argument position, not an input: when system is listed first, `Second`
        // means the microphone.
        const bool from_mic = (ready == channel::Ready::First) == mic_first;
        mic_first = !mic_first;

        if (from_mic) {
            auto block = mic_.try_recv();
            if (!block) {
                // Empty but still connected means there is nothing to take yet, so the loop waits
                // again.
                if (block.error() != channel::RecvError::Disconnected) continue;
                finish();
                return;
            }
            levels_->raise_mic(level::block_peak(*block));
            mixer_.feed_mic(*block, block->captured_at);
            if (!mic_started_) {
                mic_started_ = true;
                // Lining up compares queue lengths, so it has to follow the feed.
                if (system_started_) mixer_.line_up_lanes();
            }
        } else {
            auto block = system_.try_recv();
            if (block) {
                take_system_block(std::move(*block));
            } else if (block.error() == channel::RecvError::Disconnected) {
                close_system();
            } else {
                continue;
            }
        }
        if (!send_mixed()) return;
    }
}

bool MixerLoop::send_mixed() {
    std::vector<float> mixed;
    mixer_.drain(mixed);
    // Nothing to send is not a failure; the microphone may still be within its wait.
    if (mixed.empty()) return true;
    return output_.send(std::move(mixed)).has_value();
}

void MixerLoop::take_system_block(Block block) {
    levels_->raise_system(level::block_peak(block));
    mixer_.feed_system(block, block.captured_at);
    if (!system_started_) {
        system_started_ = true;
        if (mic_started_) mixer_.line_up_lanes();
    }
}

// The closed receiver has to be replaced, or `select` would keep finding it ready and the loop
// would spin. The new one stays quiet because `idle_` holds its sender.
void MixerLoop::close_system() {
    system_open_ = false;
    auto [tx, rx] = channel::bounded<Block>(1);
    idle_.emplace(std::move(tx));
    system_ = std::move(rx);
    mixer_.end_system();
    status_.set_system_active(false);
    // A stop ends the system input on purpose; only a loss is reported.
    if (!stopping_->load() && on_system_lost_) {
        // Taken out before the call, so a loss is reported once at most. The callback runs on this
        // thread and holds up mixing until it returns.
        SystemLostCallback report = std::exchange(on_system_lost_, nullptr);
        report(system::SystemAudioUnavailable::failed(system::kStopped));
    }
}

void MixerLoop::finish() {
    // System sound already captured still belongs to the recording; its
    // level no longer matters.
    if (system_open_) {
        while (auto block = system_.try_recv()) mixer_.feed_system(*block, block->captured_at);
    }
    // With both lanes ended the mixer waits for neither, so one drain yields all that is left.
    mixer_.end_mic();
    mixer_.end_system();
    std::vector<float> rest;
    mixer_.drain(rest);
    if (!rest.empty()) (void)output_.send(std::move(rest));
}

}  // namespace tolvarin::audio::mixed
