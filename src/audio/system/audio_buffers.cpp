/*
 * Turns one captured buffer list into a mono block by averaging the channels of each frame. The
 * channel count, the data pointers and the exact byte sizes are settled before a block is
 * allocated or a sample read, so load() does no bounds check of its own. A list that fails a check
 * gives nullopt, never a partly filled block.
 */
#include "audio/system/audio_buffers.h"

#include <cstring>
#include <limits>

namespace tolvarin::audio::system {
namespace {

constexpr std::uint32_t kMaxChannels = 8;

// Buffers of a capture carry no alignment promise for floats.
float load(const void* base, std::size_t index) {
    float value;
    std::memcpy(&value, static_cast<const std::byte*>(base) + index * sizeof(float), sizeof(float));
    return value;
}

bool multiply(std::size_t a, std::size_t b, std::size_t& out) {
    // Divides so that the test itself cannot overflow; a == 0 is let through first because it
    // cannot be divided by. With a 64-bit size_t, 2^62 frames × 4 bytes is refused instead of
    // wrapping to 0, which an empty buffer would match.
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return false;
    out = a * b;
    return true;
}

}  // namespace

std::optional<Block> audio_buffers_to_mono(bool non_interleaved, std::uint32_t channels, std::size_t frames,
                                           std::span<const AudioBufferView> buffers) {
    if (channels < 1 || channels > kMaxChannels) return std::nullopt;
    for (const AudioBufferView& b : buffers) {
        if (!b.data) return std::nullopt;
    }
    const float count = static_cast<float>(channels);

    if (non_interleaved) {
        std::size_t bytes = 0;
        if (buffers.size() != channels || !multiply(frames, sizeof(float), bytes)) return std::nullopt;
        for (const AudioBufferView& b : buffers) {
            if (b.bytes != bytes) return std::nullopt;
        }
        Block block(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = load(buffers[0].data, i);
            for (std::uint32_t c = 1; c < channels; ++c) sum += load(buffers[c].data, i);
            // Stereo samples 0.5 and -0.25 sum to 0.25 and give 0.125.
            block[i] = sum / count;
        }
        return block;
    }

    std::size_t samples = 0;
    std::size_t bytes = 0;
    if (buffers.size() != 1 || !multiply(frames, channels, samples) || !multiply(samples, sizeof(float), bytes) ||
        buffers[0].bytes != bytes) {
        return std::nullopt;
    }
    const void* data = buffers[0].data;
    Block block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        if (channels == 1) {
            block[i] = load(data, i);
            continue;
        }
        float sum = load(data, i * channels);
        for (std::uint32_t c = 1; c < channels; ++c) sum += load(data, i * channels + c);
        block[i] = sum / count;
    }
    return block;
}

}  // namespace tolvarin::audio::system
