/*
 * Checks how audio_buffers_to_mono folds a list of float buffers into one mono block, and which
 * lists it refuses. Each row of a single table gives a layout, the buffers and either the expected
 * block or nullopt for a refusal. The views point into vectors local to the test, which therefore
 * have to outlive the calls.
 */
#include "audio/system/audio_buffers.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::audio::system {
namespace {

// The size is in bytes, so two floats give 8. The view holds a bare pointer into the vector, so do
// not pass a temporary.
AudioBufferView view(const std::vector<float>& samples) { return {samples.data(), samples.size() * sizeof(float)}; }

TEST(AudioBuffersToMono, FoldsWellFormedListsAndRefusesTheRest) {
    const std::vector<float> left{0.5f, 0.25f};
    const std::vector<float> right{-0.5f, 0.75f};
    const std::vector<float> interleaved{0.5f, -0.5f, 0.25f, 0.75f};
    const std::vector<float> mono{0.1f, -0.2f, 0.3f};
    const std::vector<float> odd{0.5f, -0.5f, 0.25f};

    struct Case {
        const char* name;
        bool non_interleaved;
        std::uint32_t channels;
        std::size_t frames;
        std::vector<AudioBufferView> buffers;
        std::optional<Block> expected;
    };
    // Stereo becomes the mean of each frame: 0.5 and -0.5 give 0, 0.25 and 0.75 give 0.5. No
    // frames is a success with an empty Block, distinct from nullopt. In the overflow row, frames
    // x 8 channels x 4 bytes does not fit in size_t.
    const Case cases[] = {
        {"non-interleaved stereo", true, 2, 2, {view(left), view(right)}, Block{0.0f, 0.5f}},
        {"interleaved stereo", false, 2, 2, {view(interleaved)}, Block{0.0f, 0.5f}},
        {"interleaved mono passes through", false, 1, 3, {view(mono)}, Block{0.1f, -0.2f, 0.3f}},
        {"non-interleaved mono passes through", true, 1, 3, {view(mono)}, Block{0.1f, -0.2f, 0.3f}},
        {"no frames", false, 2, 0, {AudioBufferView{left.data(), 0}}, Block{}},
        {"interleaved size not frames x 8", false, 2, 2, {view(odd)}, std::nullopt},
        {"non-interleaved buffer of the wrong size", true, 2, 2, {view(left), view(odd)}, std::nullopt},
        {"one buffer short", true, 2, 2, {view(left)}, std::nullopt},
        {"two buffers when interleaved", false, 2, 1, {view(left), view(right)}, std::nullopt},
        {"buffer without data", true, 2, 2, {view(left), AudioBufferView{nullptr, 8}}, std::nullopt},
        {"nine buffers for eight channels", true, 8, 1,
         std::vector<AudioBufferView>(9, AudioBufferView{left.data(), 4}), std::nullopt},
        {"no channels", false, 0, 2, {view(left)}, std::nullopt},
        {"nine channels", true, 9, 1, std::vector<AudioBufferView>(9, AudioBufferView{left.data(), 4}), std::nullopt},
        {"size that overflows", false, 8, std::numeric_limits<std::size_t>::max() / 4, {view(left)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_buffers_to_mono(c.non_interleaved, c.channels, c.frames, c.buffers), c.expected);
    }
}

}  // namespace
}  // namespace tolvarin::audio::system
