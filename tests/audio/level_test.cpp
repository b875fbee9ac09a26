/*
 * Checks the peak of one block, the peaks held per input between two readings, and the JSON text
 * made from a level. Raising keeps the larger value and taking returns it and resets it to zero,
 * so each reading covers only what came since the last one.
 */
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/level/level_peaks.h"
#include "audio/level/recording_level.h"

namespace tolvarin::audio::level {
namespace {

TEST(BlockPeak, LargestMagnitudeOfFiniteSamples) {
    struct Case {
        const char* name;
        std::vector<float> block;
        float peak;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Magnitudes count, so -0.75 beats 0.5. Infinities and NaN are skipped, and a block with
    // nothing finite gives 0, as an empty one does.
    const Case cases[] = {
        {"empty", {}, 0.0f},
        {"negative side counts", {0.25f, -0.75f, 0.5f}, 0.75f},
        {"non-finite samples ignored", {inf, std::numeric_limits<float>::quiet_NaN(), -0.125f}, 0.125f},
        {"only non-finite", {-inf}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_peak(c.block), c.peak);
    }
}

TEST(LevelPeaks, KeepsTheHighestUntilTakenThenStartsAgain) {
    LevelPeaks peaks;
    peaks.raise_mic(0.25f);
    peaks.raise_mic(0.5f);
    peaks.raise_mic(0.125f);
    peaks.raise_system(0.75f);
    EXPECT_EQ(peaks.take_mic(), 0.5f);
    EXPECT_EQ(peaks.take_mic(), 0.0f);
    EXPECT_EQ(peaks.take_system(), 0.75f);
    EXPECT_FALSE(peaks.closed());
    peaks.close();
    EXPECT_TRUE(peaks.closed());
}

TEST(LevelPeaks, ConcurrentRaisesKeepTheMaximum) {
    LevelPeaks peaks;
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t) {
        raisers.emplace_back([&peaks, t] {
            // The four threads share out the values 0 to 39999 without overlap; the largest, 9999
            // * 4 + 3, comes from the last one. An update lost to a race could leave a smaller
            // peak.
            for (int i = 0; i < 10000; ++i) peaks.raise_mic(static_cast<float>(i * 4 + t) / 40000.0f);
        });
    }
    for (std::thread& t : raisers) t.join();
    EXPECT_EQ(peaks.take_mic(), 39999.0f / 40000.0f);
}

TEST(RecordingLevel, SerialisesCompactWithNullForNoSystem) {
    struct Case {
        const char* name;
        RecordingLevel level;
        const char* json;
    };
    // 0.1f has to print as 0.1, not as the longer digits it gets when widened to double.
    const Case cases[] = {
        {"no system", {0.25f, std::nullopt}, R"({"mic":0.25,"system":null})"},
        {"both", {0.1f, 0.5f}, R"({"mic":0.1,"system":0.5})"},
        {"silence", {0.0f, 0.0f}, R"({"mic":0.0,"system":0.0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dump_compact(to_json(c.level)), c.json);
    }
}

}  // namespace
}  // namespace tolvarin::audio::level
