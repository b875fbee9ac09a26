#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "audio/audio_source.h"
#include "audio/level/level_peaks.h"
#include "audio/mix/mixer_loop.h"
#include "audio/mix/system_status.h"

namespace tolvarin::audio::mixed {

// The source a recording records: the microphone and, when it can, the
// computer's sound, mixed at 48 kHz on a thread of its own. System audio that
// cannot start or stops later only narrows the recording to the microphone;
// the mixed stream ends when the microphone input ends, or early when the
// mixer thread fails.
class MixedSource final : public AudioSource {
public:
    static constexpr std::size_t kInputCapacity = 64;

    // Starts neither source.
    MixedSource(AudioSourcePtr mic, AudioSourcePtr system, std::uint32_t max_system_lead, std::uint32_t mic_wait);
    ~MixedSource() override { stop(); }
    MixedSource(const MixedSource&) = delete;
    MixedSource& operator=(const MixedSource&) = delete;

    // Called on the mixer thread, at most once, when system audio stops
    // during the recording without a stop. Replaces an earlier callback;
    // install it before `start`.
    void on_system_lost(SystemLostCallback callback) { on_system_lost_ = std::move(callback); }

    SystemStatusHandle status_handle() const { return status_; }
    std::shared_ptr<level::LevelPeaks> levels() const { return levels_; }

    AudioFormat format() const override { return {mixer::Mixer::kRate, 1}; }
    Result<void> start(BlockSender sender) override;
    // Returns after the last mixed samples were sent.
    void stop() override;
    Capture capture() const override {
        return status_.system_active() ? Capture::MicSystem : Capture::MicOnly;
    }

private:
    // Gives up the system source: stopped if it was started, then destroyed.
    void drop_system();

    std::optional<std::thread> thread_;
    AudioSourcePtr mic_;
    AudioSourcePtr system_;
    SystemStatusHandle status_;
    std::shared_ptr<level::LevelPeaks> levels_ = std::make_shared<level::LevelPeaks>();
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t max_system_lead_;
    std::uint32_t mic_wait_;
    SystemLostCallback on_system_lost_;
    bool mic_started_ = false;
    bool system_started_ = false;
};

}  // namespace tolvarin::audio::mixed
