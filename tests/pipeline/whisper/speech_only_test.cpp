/*
 * Runs speech_only on numbered samples with a table of segment lists and compares the whole
 * output, so a wrong offset, a missing gap or a changed order shows up. The helpers build the
 * expected vectors from the same numbering.
 */
#include "pipeline/whisper/speech_only.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tolvarin::pipeline::whisper {
namespace {

// Each sample holds its own position plus one, so kept spans are easy to
// tell from the zeros of the gaps.
std::vector<float> numbered(std::size_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

std::vector<float> span_of(std::size_t from, std::size_t to) {
    std::vector<float> v(to - from);
    // Matches numbered() at the same positions: span_of(160, 480) holds 161 up to and including
    // 480.
    std::iota(v.begin(), v.end(), static_cast<float>(from + 1));
    return v;
}

std::vector<float> gap() { return std::vector<float>(kGapSamples, 0.0f); }

std::vector<float> concat(std::vector<std::vector<float>> parts) {
    std::vector<float> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SpeechOnly, KeepsSegmentsInOrderWithSilenceBetween) {
    struct Case {
        const char* name;
        std::vector<SpeechSegment> segments;
        std::vector<float> expected;
    };
    const std::size_t n = 4800;  // 300 ms
    // Segment times are ticks of 10 ms, 160 samples each at 16 kHz, so 4,800 samples are 30 ticks.
    // {0.5, 1.25} becomes samples 80 to 200, and an end of 99 ticks would be sample 15,840, so it
    // is cut to 4,800.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{1, 3}}, span_of(160, 480)},
        {"two get a gap", {{0, 5}, {20, 25}}, concat({span_of(0, 800), gap(), span_of(3200, 4000)})},
        {"end cut to the samples", {{25, 99}}, span_of(4000, 4800)},
        {"start past the end is skipped", {{0, 1}, {40, 50}}, span_of(0, 160)},
        {"empty and reversed skipped, no gap for them", {{5, 5}, {9, 7}, {10, 11}}, span_of(1600, 1760)},
        {"gap only between kept spans", {{3, 3}, {1, 2}, {28, 28}, {4, 5}},
         concat({span_of(160, 320), gap(), span_of(640, 800)})},
        {"fractions of a tick", {{0.5f, 1.25f}}, span_of(80, 200)},
        {"negative start counts as zero", {{-2, 1}}, span_of(0, 160)},
    };
    const std::vector<float> samples = numbered(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speech_only(samples, c.segments), c.expected);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline::whisper
