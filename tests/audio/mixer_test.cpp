#include "audio/mix/mixer.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio/mix/soft_clip.h"

namespace tolvarin::audio::mixer {
namespace {

Mixer make(bool has_system, std::uint32_t lead = 9600, std::uint32_t wait = 4800) {
    auto m = Mixer::create(48000, has_system, 48000, lead, wait);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
}

TEST(Mixer, DrainFollowsTheQueuesAndTheLanesEnds) {
    struct Case {
        const char* name;
        bool has_system;
        std::size_t mic;
        std::size_t system;
        bool end_mic;
        bool end_system;
        std::size_t produced;
        std::size_t mic_left;
        std::size_t system_left;
    };
    const Case cases[] = {
        {"microphone only takes everything", false, 700, 0, false, false, 700, 0, 0},
        {"both present: the shorter queue", true, 100, 300, false, false, 100, 0, 200},
        {"system ended: everything, system alone at the end", true, 100, 300, false, true, 300, 0, 0},
        {"microphone ended: everything", true, 300, 100, true, false, 300, 0, 0},
        {"microphone runs ahead keeping the wait", true, 10000, 0, false, false, 5200, 4800, 0},
        {"microphone within the wait holds back", true, 4800, 0, false, false, 0, 4800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m = make(c.has_system);
        m.feed_mic(std::vector<float>(c.mic, 0.25f));
        m.feed_system(std::vector<float>(c.system, 0.5f));
        if (c.end_mic) m.end_mic();
        if (c.end_system) m.end_system();
        std::vector<float> out;
        m.drain(out);
        EXPECT_EQ(out.size(), c.produced);
        EXPECT_EQ(m.mic_queued(), c.mic_left);
        EXPECT_EQ(m.system_queued(), c.system_left);
    }
}

TEST(Mixer, SumsAlignedSamplesThenPlaysTheLongerLaneAlone) {
    Mixer m = make(true);
    m.feed_mic(std::vector<float>(100, 0.5f));
    m.feed_system(std::vector<float>(300, 0.3f));
    m.end_system();
    std::vector<float> out;
    m.drain(out);
    ASSERT_EQ(out.size(), 300u);
    EXPECT_FLOAT_EQ(out[0], 0.8f);
    EXPECT_FLOAT_EQ(out[99], 0.8f);
    EXPECT_FLOAT_EQ(out[100], 0.3f);
    EXPECT_FLOAT_EQ(out[299], 0.3f);
}

TEST(Mixer, SystemRunningAheadLosesItsOldestSamples) {
    Mixer m = make(true, 9600);
    m.feed_mic(std::vector<float>(100, 0.0f));
    std::vector<float> system(20000);
    for (std::size_t i = 0; i < system.size(); ++i) system[i] = static_cast<float>(i) / 40000.0f;
    m.feed_system(system);
    EXPECT_EQ(m.system_queued(), 100u + 9600u);

    // What is left is the newest part: it ends with the last sample sent.
    m.end_mic();
    m.end_system();
    std::vector<float> out;
    m.drain(out);
    ASSERT_EQ(out.size(), 9700u);
    EXPECT_FLOAT_EQ(out.front(), system[20000 - 9700]);
    EXPECT_FLOAT_EQ(out.back(), system.back());
}

// The later of the two streams decides where the recording's lanes meet:
// the earlier one's samples from before it began are dropped (system) or
// faced with silence (microphone), so a click on both lines up.
TEST(Mixer, LiningUpTheLanesMatchesTheNewestBlocksOfBoth) {
    struct Case {
        const char* name;
        std::size_t mic_queued;     // 0.5 each
        std::size_t system_queued;  // 0.25 each, the newest last
        std::size_t system_left;
        std::size_t silence;        // at the system lane's front
    };
    const Case cases[] = {
        {"system began first: its older samples go", 480, 9600, 480, 0},
        {"microphone began first: silence before the system", 2400, 480, 2400, 1920},
        {"both alike: nothing changes", 480, 480, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m = make(true);
        std::vector<float> system(c.system_queued, 0.25f);
        system.back() = 0.125f;  // the newest system sample
        m.feed_system(system);
        m.feed_mic(std::vector<float>(c.mic_queued, 0.5f));
        m.line_up_lanes();
        EXPECT_EQ(m.system_queued(), c.system_left);
        std::vector<float> out;
        m.drain(out);
        ASSERT_EQ(out.size(), c.mic_queued);
        EXPECT_FLOAT_EQ(out.front(), c.silence > 0 ? soft_clip(0.5f) : soft_clip(0.75f));
        // The newest samples of both lanes meet at the end.
        EXPECT_FLOAT_EQ(out.back(), soft_clip(0.625f));
    }
}

TEST(Mixer, ResamplesEachLaneToTheMixRate) {
    auto m = Mixer::create(16000, true, 44100, 9600, 4800);
    ASSERT_TRUE(m.has_value());
    m->feed_mic(std::vector<float>(16000, 0.1f));
    m->feed_system(std::vector<float>(44100, 0.1f));
    m->end_mic();
    m->end_system();
    std::vector<float> out;
    m->drain(out);
    EXPECT_EQ(out.size(), 48000u);
}

TEST(Mixer, RefusesUnusableRates) {
    struct Case {
        const char* name;
        std::uint32_t mic;
        bool has_system;
        std::uint32_t system;
        const char* error;
    };
    const Case cases[] = {
        {"microphone rate", 4000, false, 0, "sample rate 4000 is out of range"},
        {"system rate", 48000, true, 384000, "sample rate 384000 is out of range"},
        {"no system lane ignores its rate", 48000, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Mixer::create(c.mic, c.has_system, c.system, 9600, 4800);
        if (!c.error) {
            EXPECT_TRUE(m.has_value());
            continue;
        }
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error(), AppError(AppError::Kind::AudioInvalid, c.error));
    }
}

TEST(SoftClip, BendsLoudValuesAndSilencesBrokenOnes) {
    struct Case {
        const char* name;
        float in;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {"0.5 + 0.3 unchanged", 0.5f + 0.3f, 0.8f, 0.0f},
        {"threshold unchanged", 0.891f, 0.891f, 0.0f},
        {"0.8 + 0.8 just below one", 0.8f + 0.8f, 0.9999995f, 2e-7f},
        {"full scale", 1.0f, 0.97401f, 1e-5f},
        {"just above the threshold", 0.9f, 0.89998f, 1e-5f},
        {"never below minus one", -2.0f, -1.0f, 0.0f},
        {"negative mirrors positive", -1.0f, -0.97401f, 1e-5f},
        {"infinity", std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
        {"minus infinity", -std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float out = soft_clip(c.in);
        EXPECT_NEAR(out, c.expected, c.tolerance);
        EXPECT_LE(std::fabs(out), 1.0f);
    }
}

TEST(Mixer, MixedNonFiniteSamplesBecomeSilence) {
    Mixer m = make(true);
    m.feed_mic(std::vector<float>{std::numeric_limits<float>::infinity(), 0.25f});
    m.feed_system(std::vector<float>{0.5f, std::numeric_limits<float>::quiet_NaN()});
    std::vector<float> out;
    m.drain(out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f}));
}

}  // namespace
}  // namespace tolvarin::audio::mixer
