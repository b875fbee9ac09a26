#include "audio/resample/linear_resampler.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::audio::resample {
namespace {

LinearResampler make(std::uint32_t from, std::uint32_t to) {
    auto r = LinearResampler::create(from, to);
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
}

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.01f);
    return v;
}

TEST(LinearResampler, RefusesRatesOutsideTheRange) {
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t to;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"from below 8 kHz", 7999, 48000, "sample rate 7999 is out of range"},
        {"to above 192 kHz", 48000, 200000, "sample rate 200000 is out of range"},
        {"both out: the first is named", 0, 0, "sample rate 0 is out of range"},
        {"both limits accepted", 8000, 192000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = LinearResampler::create(c.from, c.to);
        if (!c.error) {
            EXPECT_TRUE(r.has_value());
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), AppError(AppError::Kind::AudioInvalid, c.error));
        EXPECT_EQ(r.error().message(), std::string("The recording could not be read: ") + c.error);
    }
}

TEST(LinearResampler, TapsFollowTheRatio) {
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t to;
        unsigned taps;
    };
    const Case cases[] = {
        {"48k to 16k", 48000, 16000, 3},
        {"44.1k to 16k", 44100, 16000, 3},
        {"96k to 48k", 96000, 48000, 2},
        {"16k to 48k", 16000, 48000, 1},
        {"equal", 48000, 48000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make(c.from, c.to).taps(), c.taps);
    }
}

TEST(LinearResampler, OutputLengthMatchesTheDurationAfterFlush) {
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t to;
        std::size_t input;
        std::size_t block;
        std::size_t expected;
    };
    const Case cases[] = {
        {"48k to 16k, one second", 48000, 16000, 48000, 480, 16000},
        {"44.1k to 48k, one second", 44100, 48000, 44100, 441, 48000},
        {"16k to 48k in odd blocks", 16000, 48000, 16001, 333, 48003},
        {"48k to 44.1k, rounded", 48000, 44100, 1001, 97, 920},
        {"equal rates pass through", 48000, 48000, 1234, 100, 1234},
        {"96k to 16k, rounded up at the end", 96000, 16000, 1003, 50, 167},
        {"32k to 16k, rounded up from a half", 32000, 16000, 1001, 7, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinearResampler r = make(c.from, c.to);
        const std::vector<float> input = ramp(c.input);
        std::vector<float> out;
        for (std::size_t at = 0; at < input.size(); at += c.block) {
            const std::size_t n = std::min(c.block, input.size() - at);
            r.process({input.data() + at, n}, out);
        }
        r.flush(out);
        EXPECT_EQ(out.size(), c.expected);
        // A second flush has nothing left to add.
        r.flush(out);
        EXPECT_EQ(out.size(), c.expected);
    }
}

TEST(LinearResampler, EqualRatesReturnTheInputUnchanged) {
    LinearResampler r = make(48000, 48000);
    const std::vector<float> input{0.5f, -1.5f, NAN, 2.0f};
    std::vector<float> out;
    r.process(input, out);
    r.flush(out);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(std::memcmp(out.data(), input.data(), input.size() * sizeof(float)), 0);
}

TEST(LinearResampler, UpsamplingInterpolatesThenHoldsTheLastSample) {
    LinearResampler r = make(8000, 16000);
    std::vector<float> out;
    r.process(std::vector<float>{0.0f, 1.0f}, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f}));
    r.flush(out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}

TEST(LinearResampler, DownsamplingAveragesFromAWindowOfZeros) {
    // 48k to 16k reads every third prefiltered sample; the window starts
    // empty, so a constant input shows 1/3 first, then settles at 1.
    LinearResampler r = make(48000, 16000);
    std::vector<float> out;
    r.process(std::vector<float>(12, 1.0f), out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0], 1.0f / 3.0f);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], 1.0f);

    // An impulse becomes three samples of a third of its height, so reading
    // every third sample sees it exactly once.
    LinearResampler spread = make(48000, 16000);
    std::vector<float> impulse(9, 0.0f);
    impulse[2] = 3.0f;
    out.clear();
    spread.process(impulse, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

TEST(LinearResampler, BlockSizeDoesNotChangeTheOutput) {
    const std::vector<float> input = ramp(10000);
    for (auto [from, to] : {std::pair{44100u, 48000u}, {48000u, 16000u}, {22050u, 48000u}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        LinearResampler whole = make(from, to);
        std::vector<float> expected;
        whole.process(input, expected);
        whole.flush(expected);

        LinearResampler pieces = make(from, to);
        std::vector<float> got;
        std::size_t at = 0;
        for (std::size_t n = 1; at < input.size(); n = n * 7 % 613 + 1) {
            const std::size_t take = std::min(n, input.size() - at);
            pieces.process({input.data() + at, take}, got);
            at += take;
        }
        pieces.flush(got);
        // The read position is summed in a different order, so only the
        // last bits may differ.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-6) << "at " << i;
    }
}

// Whole ratios skip the interpolation and the pending vector, and average
// each output on its own while every sum is exact; what comes out must be
// the general path's running sum, bit for bit, whatever the block sizes and
// whatever the input: values the running sum loses or rounds, and an
// infinity, after which the running sum is NaN for good.
TEST(LinearResampler, WholeRatioPathGivesTheGeneralPathsBits) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> noise(48'008);
    for (float& x : noise) x = sample(random);
    noise[100] = -0.0f;
    noise[101] = -0.0f;
    noise[102] = -0.0f;
    noise[5000] = 1e-30f;  // far below the rest: lost in the running sum on both paths alike
    std::vector<float> rounded = noise;
    // Too small beside their neighbours for an exact sum: the running sum
    // rounds, and keeps the error after they have left the window.
    for (std::size_t at : {7000u, 7001u, 20000u, 20005u}) rounded[at] = 3e-12f * rounded[at];
    rounded[30000] = 1.5f;
    rounded[30001] = 1.75f;  // large and exact
    std::vector<float> infinite = noise;
    infinite[9000] = std::numeric_limits<float>::infinity();
    const std::pair<const char*, const std::vector<float>*> inputs[] = {
        {"noise", &noise}, {"rounded sums", &rounded}, {"an infinity", &infinite}};

    for (const auto& [name, input] : inputs) {
        // One length ends just after an output's own sample, the other not.
        for (auto [from, length] : {std::pair{48000u, 48'007u}, {48000u, 48'008u}, {96000u, 48'007u},
                                    {96000u, 48'005u}, {32000u, 48'007u}, {32000u, 48'006u}, {16000u, 48'007u},
                                    {192000u, 48'008u}}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(from) + " to 16000, " + std::to_string(length) +
                         " samples");
            auto fast = LinearResampler::create(from, 16000);
            auto general = LinearResampler::create_interpolating(from, 16000);
            ASSERT_TRUE(fast && general);
            EXPECT_EQ(fast->whole_ratio(), from != 16000);
            EXPECT_FALSE(general->whole_ratio());

            std::vector<float> expected;
            std::vector<float> got;
            std::size_t at = 0;
            for (std::size_t n = 1; at < length; n = n * 7 % 1021 + 1) {
                const std::size_t take = std::min<std::size_t>(n, length - at);
                const std::span<const float> block{input->data() + at, take};
                fast->process(block, got);
                general->process(block, expected);
                at += take;
            }
            fast->flush(got);
            general->flush(expected);

            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
        }
    }
}

}  // namespace
}  // namespace tolvarin::audio::resample
