#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <span>

namespace tolvarin::audio::level {

// The loudest sample of a block, over its finite samples; 0 for none.
float block_peak(std::span<const float> block);

// The microphone and system peaks since the last look. The mixer thread
// raises them; the level ticker takes them, leaving 0, on every tick, and
// stops once the peaks are closed. Shared between the two by reference
// counting.
class LevelPeaks {
public:
    void raise_mic(float peak) { raise(mic_, peak); }
    void raise_system(float peak) { raise(system_, peak); }
    float take_mic() { return take(mic_); }
    float take_system() { return take(system_); }

    void close() { closed_.store(true); }
    bool closed() const { return closed_.load(); }

private:
    // An f32 kept as its bit pattern, so one atomic word holds it.
    static void raise(std::atomic<std::uint32_t>& slot, float peak) {
        std::uint32_t seen = slot.load();
        while (peak > std::bit_cast<float>(seen)) {
            if (slot.compare_exchange_weak(seen, std::bit_cast<std::uint32_t>(peak))) return;
        }
    }
    static float take(std::atomic<std::uint32_t>& slot) { return std::bit_cast<float>(slot.exchange(0)); }

    std::atomic<std::uint32_t> mic_{0};
    std::atomic<std::uint32_t> system_{0};
    std::atomic<bool> closed_{false};
};

}  // namespace tolvarin::audio::level
