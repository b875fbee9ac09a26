#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "audio/audio_source.h"
#include "audio/level/level_peaks.h"
#include "audio/mix/mixer.h"
#include "audio/mix/system_status.h"
#include "audio/system/system_audio_unavailable.h"

namespace tolvarin::audio::mixed {

using SystemLostCallback = std::function<void(system::SystemAudioUnavailable)>;

// What the mixer thread owns: it reads both inputs as their blocks come,
// mixes and sends on, until the microphone input ends.
class MixerLoop {
public:
    // Without a system input, pass nothing: the loop then waits only on the
    // microphone.
    MixerLoop(mixer::Mixer mixer, BlockSender output, BlockReceiver mic, std::optional<BlockReceiver> system,
              std::shared_ptr<std::atomic<bool>> stopping, SystemStatusHandle status,
              std::shared_ptr<level::LevelPeaks> levels, SystemLostCallback on_system_lost);

    // Returns once the microphone input has ended and the rest is sent, or
    // as soon as the output channel is closed.
    void run();

private:
    // False when the output channel is closed.
    bool send_mixed();
    void take_system_block(Block block);
    void close_system();
    void finish();

    mixer::Mixer mixer_;
    BlockSender output_;
    BlockReceiver mic_;
    // Keeps the channel of a closed (or missing) system input open, so its
    // receiver never delivers. Declared before `system_`, which may be built
    // on it.
    std::optional<BlockSender> idle_;
    BlockReceiver system_;
    bool system_open_;
    // Whether each input has delivered its first block: the lanes are lined
    // up once both have.
    bool mic_started_ = false;
    bool system_started_ = false;
    std::shared_ptr<std::atomic<bool>> stopping_;
    SystemStatusHandle status_;
    std::shared_ptr<level::LevelPeaks> levels_;
    SystemLostCallback on_system_lost_;
};

}  // namespace tolvarin::audio::mixed
