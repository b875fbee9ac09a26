/*
 * Turns interleaved device samples into mono floats: the format picks a sample type and a scaling
 * function, and one shared template walks the frames, copies each sample out and averages across
 * the channels.
 */
#include "audio/mic/mic_samples.h"

#include <algorithm>
#include <cstring>

namespace tolvarin::audio::mic {
namespace {

// Device buffers carry no alignment promise, so samples are copied out
// rather than read through a cast pointer.
template <class T>
T load(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T, class Convert>
Block fold(std::uint16_t channels, std::span<const std::byte> bytes, Convert convert) {
    const std::size_t samples = bytes.size() / sizeof(T);
    // A channel count of 0 is treated as 1, since a zero width would divide by zero below and
    // never advance the loop.
    const std::size_t width = std::max<std::uint16_t>(channels, 1);
    Block block;
    // Rounded up to leave room for a trailing partial frame: 7 stereo samples need (7 + 1) / 2 = 4
    // values.
    block.reserve((samples + width - 1) / width);
    for (std::size_t start = 0; start < samples; start += width) {
        const std::size_t present = std::min(width, samples - start);
        float sum = convert(load<T>(bytes.data() + start * sizeof(T)));
        if (present == 1) {
            block.push_back(sum);
            continue;
        }
        for (std::size_t c = 1; c < present; ++c) sum += convert(load<T>(bytes.data() + (start + c) * sizeof(T)));
        block.push_back(sum / static_cast<float>(present));
    }
    return block;
}

}  // namespace

Block to_mono_block(MicFormat format, std::uint16_t channels, std::span<const std::byte> bytes) {
    switch (format) {
        case MicFormat::F32:
            return fold<float>(channels, bytes, [](float x) { return x; });
        case MicFormat::I16:
            return fold<std::int16_t>(channels, bytes, [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
        case MicFormat::U16:
            // Subtracting in int lets values below the midpoint go negative: 0 gives -1.0 and
            // 32768 gives 0.0.
            return fold<std::uint16_t>(channels, bytes, [](std::uint16_t x) {
                return static_cast<float>(static_cast<int>(x) - 32768) / 32768.0f;
            });
    }
    return {};
}

}  // namespace tolvarin::audio::mic
