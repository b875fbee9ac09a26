#include "audio/mix/mixer.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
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


// Timed lanes, fed as the mixer thread feeds them: 20 ms blocks in the order
// they arrive, a drain after each. Each lane carries one click of its own
// value at a known capture time; in the mix, clicks of the same moment land
// on the same sample.
constexpr std::size_t kBlock = 960;
const CaptureTime kStart = CaptureTime{} + std::chrono::hours(1);

CaptureTime at_ms(double ms) {
    return kStart + std::chrono::duration_cast<CaptureTime::duration>(std::chrono::duration<double, std::milli>(ms));
}

// A block of a lane whose clock makes `rate` samples per second of the
// steady clock while it says 48000: samples [first, first + kBlock) with a
// click at every multiple of `click_every` samples of real time.
struct TimedBlock {
    std::vector<float> samples;
    CaptureTime captured_at;
};

TimedBlock lane_block(std::size_t index, double rate, double start_ms, float click, double click_every_ms) {
    TimedBlock b{std::vector<float>(kBlock, 0.0f), {}};
    const double first = static_cast<double>(index * kBlock);
    const double ms = start_ms + first * 1000.0 / rate;
    b.captured_at = at_ms(ms);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const double t = start_ms + (first + static_cast<double>(i)) * 1000.0 / rate;
        const double prev = start_ms + (first + static_cast<double>(i) - 1) * 1000.0 / rate;
        if (std::floor(t / click_every_ms) != std::floor(prev / click_every_ms) && first + i > 0) b.samples[i] = click;
    }
    return b;
}

// Drains into a fresh vector, as the mixer thread does, and keeps the result.
void drain_into(Mixer& m, std::vector<float>& out) {
    std::vector<float> mixed;
    m.drain(mixed);
    out.insert(out.end(), mixed.begin(), mixed.end());
}

// The output positions of the samples that carry a value (alone or summed).
std::vector<std::size_t> positions_of(const std::vector<float>& out, float value) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i] - value) < 1e-4f) at.push_back(i);
    }
    return at;
}

TEST(Mixer, TimedLaneThatStallsThenDeliversItsBacklogStaysAligned) {
    struct Case {
        const char* name;
        bool system_stalls;  // else the microphone
        double stall_from_ms;
        double stall_ms;
    };
    const Case cases[] = {
        {"system sound stalls 300 ms", true, 200, 300},
        {"system sound stalls 1 s", true, 200, 1000},
        {"microphone stalls 300 ms", false, 200, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m = make(true);
        std::vector<float> out;
        std::vector<TimedBlock> held;
        // Clicks every 250 ms on both: 0.5 on the microphone, 0.25 on the
        // system sound; together they make 0.75.
        for (std::size_t k = 0; k < 150; ++k) {
            const double now = static_cast<double>(k) * 20.0;
            TimedBlock mic = lane_block(k, 48000, 0, 0.5f, 250);
            TimedBlock sys = lane_block(k, 48000, 0, 0.25f, 250);
            const bool stalled = now >= c.stall_from_ms && now < c.stall_from_ms + c.stall_ms;
            TimedBlock& late = c.system_stalls ? sys : mic;
            TimedBlock& steady = c.system_stalls ? mic : sys;
            auto feed = [&](TimedBlock& b, bool is_system) {
                if (is_system) {
                    m.feed_system(b.samples, b.captured_at);
                } else {
                    m.feed_mic(b.samples, b.captured_at);
                }
                drain_into(m, out);
            };
            feed(steady, !c.system_stalls);
            if (stalled) {
                held.push_back(std::move(late));
                continue;
            }
            // The backlog comes all at once when the stall ends.
            for (TimedBlock& b : held) feed(b, c.system_stalls);
            held.clear();
            feed(late, c.system_stalls);
        }
        // After the stall every click of the two lanes meets; none stands
        // alone, which is what a lane shifted for good would show.
        const std::size_t after_stall =
            static_cast<std::size_t>((c.stall_from_ms + c.stall_ms) * 48.0) + Lane::kTolerance;
        std::size_t together = 0;
        for (std::size_t i = after_stall; i < out.size(); ++i) {
            if (std::fabs(out[i]) < 1e-6f) continue;
            EXPECT_NEAR(out[i], 0.75f, 1e-6f) << "at " << i;
            ++together;
        }
        EXPECT_GE(together, 3u);
        // Nothing is lost or doubled for the lane that kept time.
        EXPECT_GE(out.size(), 149u * kBlock - 4800);
    }
}

TEST(Mixer, TimedLaneThatStartsLaterOrEarlierIsPlacedByItsTime) {
    struct Case {
        const char* name;
        double system_start_ms;    // against the microphone's first sample
        std::size_t mic_alone;     // samples at the front with the microphone alone
    };
    const Case cases[] = {
        {"system sound 60 ms later", 60, 2880},
        {"system sound 60 ms earlier: its first 60 ms go", -60, 0},
        {"together", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m = make(true);
        std::vector<float> out;
        // Blocks arrive in capture order, each lane at its own pace.
        for (std::size_t k = 0; k < 50; ++k) {
            const double mic_ms = static_cast<double>(k) * 20.0;
            m.feed_mic(std::vector<float>(kBlock, 0.5f), at_ms(mic_ms));
            drain_into(m, out);
            m.feed_system(std::vector<float>(kBlock, 0.25f), at_ms(c.system_start_ms + mic_ms));
            drain_into(m, out);
        }
        ASSERT_GT(out.size(), c.mic_alone + 100);
        for (std::size_t i = 0; i < c.mic_alone; ++i) ASSERT_FLOAT_EQ(out[i], 0.5f) << "at " << i;
        EXPECT_FLOAT_EQ(out[c.mic_alone], 0.75f);
        EXPECT_FLOAT_EQ(out.back(), 0.75f);
    }
}

TEST(Mixer, TimedLaneWithADriftingClockStaysWithinTheTolerance) {
    struct Case {
        const char* name;
        double system_rate;  // samples per second that the system clock really makes
    };
    const Case cases[] = {
        {"system clock 0.1% fast", 48048},
        {"system clock 0.1% slow", 47952},
        {"system clock 50 ppm slow", 47997.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m = make(true);
        std::vector<float> out;
        // 60 s; both lanes click every 2 s of real time. The system lane's
        // blocks come when its clock has filled them.
        std::size_t sys_k = 0;
        for (std::size_t k = 0; k < 3000; ++k) {
            TimedBlock mic = lane_block(k, 48000, 0, 0.5f, 2000);
            m.feed_mic(mic.samples, mic.captured_at);
            drain_into(m, out);
            const double now_ms = static_cast<double>(k + 1) * 20.0;
            while (static_cast<double>((sys_k + 1) * kBlock) * 1000.0 / c.system_rate <= now_ms) {
                TimedBlock sys = lane_block(sys_k++, c.system_rate, 0, 0.25f, 2000);
                m.feed_system(sys.samples, sys.captured_at);
                drain_into(m, out);
            }
        }
        const std::vector<std::size_t> mic_clicks = positions_of(out, 0.5f);
        const std::vector<std::size_t> sys_clicks = positions_of(out, 0.25f);
        const std::vector<std::size_t> both = positions_of(out, 0.75f);
        // Each click pair either meets or stands apart by less than the
        // tolerance; with 29 pairs in a minute, the drift alone (58 ms at
        // 0.1%) would have split the late ones far wider.
        std::vector<std::size_t> mic_all = mic_clicks, sys_all = sys_clicks;
        mic_all.insert(mic_all.end(), both.begin(), both.end());
        sys_all.insert(sys_all.end(), both.begin(), both.end());
        std::sort(mic_all.begin(), mic_all.end());
        std::sort(sys_all.begin(), sys_all.end());
        ASSERT_GE(mic_all.size(), 28u);
        ASSERT_GE(sys_all.size(), 28u);
        for (std::size_t i = 0; i < std::min(mic_all.size(), sys_all.size()); ++i) {
            const auto apart = std::llabs(static_cast<long long>(mic_all[i]) - static_cast<long long>(sys_all[i]));
            EXPECT_LE(apart, Lane::kTolerance + 2) << "click " << i;
        }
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
