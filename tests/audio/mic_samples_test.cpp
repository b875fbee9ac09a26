/*
 * Checks how to_mono_block turns raw device bytes into mono floats: samples are read in the given
 * format, scaled to about -1 to 1 if they are integers, then averaged frame by frame.
 */
#include "audio/mic/mic_samples.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::audio::mic {
namespace {

template <class T>
std::vector<std::byte> bytes_of(std::vector<T> samples) {
    std::vector<std::byte> out(samples.size() * sizeof(T));
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

TEST(MicSamples, ConvertsAndAveragesEachFrame) {
    struct Case {
        const char* name;
        MicFormat format;
        std::uint16_t channels;
        std::vector<std::byte> bytes;
        Block expected;
    };
    // Integers are divided by 32768, so 32767 gives 0.999969482421875 and never quite 1; U16 has
    // 32768 subtracted first. F32 is not clamped, so -2.5 stays. With three channels and five
    // samples, the last frame is (4 + 5) / 2 = 4.5, divided by the samples present and not by the
    // channel count.
    const Case cases[] = {
        {"stereo I16", MicFormat::I16, 2, bytes_of<std::int16_t>({16384, -16384, 32767, 32767}),
         {0.0f, 0.999969482421875f}},
        {"I16 extremes", MicFormat::I16, 1, bytes_of<std::int16_t>({-32768, 0, 32767}),
         {-1.0f, 0.0f, 0.999969482421875f}},
        {"U16 midpoint, bottom and top", MicFormat::U16, 1, bytes_of<std::uint16_t>({32768, 0, 65535}),
         {0.0f, -1.0f, 0.999969482421875f}},
        {"mono F32 unchanged", MicFormat::F32, 1, bytes_of<float>({0.25f, -2.5f, 1e-7f}), {0.25f, -2.5f, 1e-7f}},
        {"trailing incomplete frame averages what it has", MicFormat::F32, 3,
         bytes_of<float>({1.0f, 2.0f, 3.0f, 4.0f, 5.0f}), {2.0f, 4.5f}},
        {"bytes after the last whole sample ignored", MicFormat::I16, 1,
         [] {
             // Three bytes hold one I16 sample and half of another; the odd byte must not produce
             // a second output.
             auto b = bytes_of<std::int16_t>({16384});
             b.push_back(std::byte{0x7f});
             return b;
         }(),
         {0.5f}},
        {"empty buffer", MicFormat::F32, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_mono_block(c.format, c.channels, c.bytes), c.expected);
    }
}

TEST(MicSamples, ReadsSamplesAtAnyAlignment) {
    // Device buffers need not be aligned for their sample type.
    std::vector<std::byte> storage(1 + 2 * sizeof(float));
    // Starting one byte into the storage puts the floats at an odd address, where reading them
    // through a float pointer would be undefined.
    const float samples[] = {0.5f, -0.25f};
    std::memcpy(storage.data() + 1, samples, sizeof(samples));
    EXPECT_EQ(to_mono_block(MicFormat::F32, 1, {storage.data() + 1, sizeof(samples)}), (Block{0.5f, -0.25f}));
}

}  // namespace
}  // namespace tolvarin::audio::mic
