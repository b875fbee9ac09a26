#include "audio/decode/decode_m4a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "audio/libav/libav_log.h"
#include "fakes/recording_logger.h"
#include "recording/fdk_reference_decode.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::decode {
namespace {

namespace fs = std::filesystem;
namespace m4a = test::m4a;
using test::TempDir;

void expect_invalid(const Result<std::vector<float>>& result, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::AudioInvalid);
    EXPECT_EQ(result.error().text(), text);
}

void expect_in_range(const std::vector<float>& out) {
    const auto [lo, hi] = std::ranges::minmax_element(out);
    ASSERT_NE(lo, out.end());
    EXPECT_GE(*lo, -1.0f);
    EXPECT_LE(*hi, 1.0f);
}

// The decoder keeps the encoder's priming frame: up to two frames more than
// were encoded, at 16 kHz.
void expect_length(const std::vector<float>& out, double seconds, std::uint32_t source_rate) {
    const double expected = seconds * kOutputRate;
    const double slack = 2.0 * 2048 * kOutputRate / source_rate + 2;
    EXPECT_GE(static_cast<double>(out.size()), expected);
    EXPECT_LE(static_cast<double>(out.size()), expected + slack);
}

TEST(DecodeM4aMono16k, ToneComesBackAtSixteenKilohertzWithItsPitch) {
    struct Case {
        const char* name;
        std::uint32_t rate;
    };
    const Case cases[] = {{"48 kHz", 48000}, {"44.1 kHz", 44100}, {"16 kHz passes unchanged", 16000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m4a::encode_bytes(c.rate, m4a::sine(c.rate, 10.0, 1000, 0.5f));
        auto out = decode_m4a_mono_16k(file);
        ASSERT_TRUE(out.has_value()) << out.error().display();
        expect_length(*out, 10.0, c.rate);
        // Past the first frames, nearly all the power is the 1 kHz tone, at
        // its level (a sine of 0.5 has an RMS of 0.354).
        const std::span<const float> steady = std::span(*out).subspan(4000, 120000);
        EXPECT_GT(m4a::tone_share(steady, kOutputRate, 1000), 0.95);
        EXPECT_LT(m4a::tone_share(steady, kOutputRate, 500), 0.01);
        EXPECT_NEAR(m4a::rms(steady), 0.354, 0.03);
        expect_in_range(*out);
    }
}

TEST(DecodeM4aMono16k, StereoIsTheMeanOfTheChannels) {
    const auto tone = m4a::sine(48000, 3.0, 1000, 0.5f);
    std::vector<float> same(tone.size() * 2), opposite(tone.size() * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        same[2 * i] = same[2 * i + 1] = tone[i];
        opposite[2 * i] = tone[i];
        opposite[2 * i + 1] = -tone[i];
    }
    auto in_phase = decode_m4a_mono_16k(m4a::fdk_m4a(2, 0, 48000, 2, m4a::to_pcm16(same)));
    auto cancelled = decode_m4a_mono_16k(m4a::fdk_m4a(2, 0, 48000, 2, m4a::to_pcm16(opposite)));
    ASSERT_TRUE(in_phase.has_value()) << in_phase.error().display();
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error().display();
    expect_length(*in_phase, 3.0, 48000);
    const auto steady = [](const std::vector<float>& v) { return std::span(v).subspan(4000, 32000); };
    EXPECT_NEAR(m4a::rms(steady(*in_phase)), 0.354, 0.03);
    EXPECT_LT(m4a::rms(steady(*cancelled)), 0.02);
}

// HE-AAC carries half the rate in its core and signals the rest: in the
// config (explicit) or only in the stream (implicit). Either way the output
// must keep the tone's pitch and the length of the audio.
TEST(DecodeM4aMono16k, HeAacKeepsPitchAndLengthWholeAndInPieces) {
    struct Case {
        const char* name;
        int signaling;
    };
    const Case cases[] = {{"implicit signalling", 0}, {"explicit signalling", 1}};
    const auto tone = m4a::sine(48000, 6.0, 1000, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m4a::fdk_m4a(5, c.signaling, 48000, 1, m4a::to_pcm16(tone));
        ASSERT_FALSE(file.empty());
        auto whole = decode_m4a_mono_16k(file);
        ASSERT_TRUE(whole.has_value()) << whole.error().display();
        // HE-AAC's decoder delay is several thousand samples at 48 kHz.
        EXPECT_GE(whole->size(), 6u * kOutputRate);
        EXPECT_LE(whole->size(), 6u * kOutputRate + 6000);
        EXPECT_GT(m4a::tone_share(std::span(*whole).subspan(8000, 64000), kOutputRate, 1000), 0.9);

        TempDir dir;
        test::write_file(dir / "he.m4a", file);
        auto pieces = chunk::split_m4a_at(dir / "he.m4a", 2000, {});
        ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
        ASSERT_GE(pieces->size(), 3u);
        auto second = decode_m4a_mono_16k((*pieces)[1].bytes);
        ASSERT_TRUE(second.has_value()) << second.error().display();
        EXPECT_NEAR(static_cast<double>(second->size()), (*pieces)[1].duration_ms * 16.0, 200.0);
        EXPECT_GT(m4a::tone_share(std::span(*second).subspan(8000, 16000), kOutputRate, 1000), 0.9);
    }
}

// The decoded samples line up with those of FDK's decoder, sample for
// sample: the same count, no shift (a shift of one sample at 16 kHz leaves a
// difference of a fifth of the tone's level) and only the small differences
// of two conforming decoders (floating point against 16-bit fixed point).
// Whole files and pieces cut from them, every profile and layout that
// reaches the decoder, and speech where espeak-ng can speak.
TEST(DecodeM4aMono16k, SamplesMatchFdksDecodingWithoutShift) {
    TempDir dir;
    const auto tone48 = m4a::sine(48000, 6.0, 1000, 0.5f);
    std::vector<float> stereo(tone48.size() * 2);
    for (std::size_t i = 0; i < tone48.size(); ++i) {
        stereo[2 * i] = tone48[i];
        stereo[2 * i + 1] = 0.5f * tone48[(i + 7) % tone48.size()];
    }
    struct Case {
        std::string name;
        std::string file;
    };
    std::vector<Case> cases = {
        {"ours, 48 kHz", m4a::encode_bytes(48000, tone48)},
        {"ours, 44.1 kHz", m4a::encode_bytes(44100, m4a::sine(44100, 6.0, 700, 0.5f))},
        {"ours, 16 kHz", m4a::encode_bytes(16000, m4a::sine(16000, 6.0, 300, 0.5f))},
        {"FDK AAC-LC stereo", m4a::fdk_m4a(2, 0, 48000, 2, m4a::to_pcm16(stereo))},
        {"FDK HE-AAC implicit", m4a::fdk_m4a(5, 0, 48000, 1, m4a::to_pcm16(tone48))},
        {"FDK HE-AAC explicit", m4a::fdk_m4a(5, 1, 48000, 1, m4a::to_pcm16(tone48))},
    };
    if (auto speech = m4a::speak("The quarterly numbers are on the agenda for the weekly meeting.", dir.path())) {
        cases.push_back({"ours, speech", m4a::encode_bytes(speech->rate, speech->samples)});
        cases.push_back({"FDK HE-AAC implicit, speech", m4a::fdk_m4a(5, 0, speech->rate, 1, m4a::to_pcm16(speech->samples))});
    }
    const std::size_t whole_cases = cases.size();
    for (std::size_t i = 0; i < whole_cases; ++i) {
        test::write_file(dir / "whole.m4a", cases[i].file);
        auto pieces = chunk::split_m4a_at(dir / "whole.m4a", 2000, {});
        ASSERT_TRUE(pieces.has_value()) << cases[i].name << ": " << pieces.error().display();
        ASSERT_GE(pieces->size(), 2u) << cases[i].name;
        cases.push_back({cases[i].name + ", second piece", (*pieces)[1].bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        auto ours = decode_m4a_mono_16k(c.file);
        auto fdk = m4a::fdk_decode_mono_16k(c.file);
        ASSERT_TRUE(ours.has_value()) << ours.error().display();
        ASSERT_TRUE(fdk.has_value()) << fdk.error().display();
        ASSERT_EQ(ours->size(), fdk->size());
        // A piece's first frame has no frame before it to overlap; the two
        // decoders start it differently, so the first quarter second is held
        // to a looser bound.
        const std::size_t settled = std::min<std::size_t>(4000, ours->size());
        const auto compare = [&](std::size_t from) {
            double worst = 0, power = 0;
            for (std::size_t i = from; i < ours->size(); ++i) {
                const double d = static_cast<double>((*ours)[i]) - static_cast<double>((*fdk)[i]);
                worst = std::max(worst, std::abs(d));
                power += d * d;
            }
            return std::pair{worst, std::sqrt(power / static_cast<double>(std::max<std::size_t>(ours->size() - from, 1)))};
        };
        const auto [worst, error_rms] = compare(0);
        const auto [settled_worst, settled_rms] = compare(settled);
        EXPECT_LT(worst, 0.15);
        EXPECT_LT(error_rms, 0.01);
        EXPECT_LT(settled_worst, 0.01);
        EXPECT_LT(settled_rms, 0.001);
    }
}

// A frame the decoder refuses becomes silence of a frame's length: the audio
// before it is untouched, the tone comes back after it, everything after it
// keeps its time, and the log says what happened. The first frame is refused
// before the decoder has told a frame's length.
TEST(DecodeM4aMono16k, ADamagedFrameBecomesSilenceInItsPlace) {
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t rate;  // the decoder's output rate
        std::size_t frame_samples;
        std::size_t damaged;
    };
    const auto tone16 = m4a::sine(16000, 3.0, 440, 0.5f);
    const auto tone48 = m4a::sine(48000, 3.0, 440, 0.5f);
    const Case cases[] = {
        {"16 kHz, frame 20", m4a::encode_bytes(16000, tone16), 16000, 1024, 20},
        // The encoder's priming, silent anyway: the length is what counts.
        {"16 kHz, first frame", m4a::encode_bytes(16000, tone16), 16000, 1024, 0},
        {"48 kHz, frame 40", m4a::encode_bytes(48000, tone48), 48000, 1024, 40},
        {"HE-AAC, frame 20", m4a::fdk_m4a(5, 0, 48000, 1, m4a::to_pcm16(tone48)), 48000, 2048, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto logger = std::make_shared<test::RecordingLogger>();
        libav::LogRoute route(logger);
        auto clean = decode_m4a_mono_16k(c.file);
        auto damaged = decode_m4a_mono_16k(m4a::damage_frame(c.file, c.damaged));
        ASSERT_TRUE(clean.has_value()) << clean.error().display();
        ASSERT_TRUE(damaged.has_value()) << damaged.error().display();
        ASSERT_EQ(damaged->size(), clean->size());

        // Output frame k + 1 holds frame k (one frame late), at 16 kHz.
        const double ratio = static_cast<double>(kOutputRate) / c.rate;
        const auto at = [&](std::size_t frame) {
            return static_cast<std::size_t>(static_cast<double>(frame * c.frame_samples) * ratio);
        };
        const std::size_t slot = at(c.damaged + 1);
        const std::size_t slot_end = at(c.damaged + 2);
        for (std::size_t i = 0; i + 8 < slot; ++i) ASSERT_EQ((*damaged)[i], (*clean)[i]) << "sample " << i;
        const std::span<const float> silent = std::span(*damaged).subspan(slot + 8, slot_end - slot - 16);
        EXPECT_LT(m4a::rms(silent), 0.01);
        if (c.damaged > 0) EXPECT_GT(m4a::rms(std::span(*clean).subspan(slot + 8, slot_end - slot - 16)), 0.2);
        // Two frames on, the overlap with the silence has passed.
        const std::span<const float> after = std::span(*damaged).subspan(at(c.damaged + 4), 8000);
        const std::span<const float> after_clean = std::span(*clean).subspan(at(c.damaged + 4), 8000);
        double worst = 0;
        for (std::size_t i = 0; i < after.size(); ++i) worst = std::max(worst, std::abs(double(after[i]) - after_clean[i]));
        EXPECT_LT(worst, 0.01);

        const std::vector<std::string> lines = logger->lines();
        const bool logged = std::ranges::any_of(lines, [&](const std::string& line) {
            return line.find("could not be decoded and became silence; the first was frame " +
                             std::to_string(c.damaged + 1)) != std::string::npos;
        });
        EXPECT_TRUE(logged);
    }
}

TEST(DecodeM4aMono16k, LoudInputStaysWithinOne) {
    // A full-scale square wave: the AAC round trip overshoots it.
    std::vector<float> square(48000 * 2);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 ? 1.0f : -1.0f;
    auto out = decode_m4a_mono_16k(m4a::encode_bytes(48000, square));
    ASSERT_TRUE(out.has_value()) << out.error().display();
    expect_in_range(*out);
    EXPECT_GT(*std::ranges::max_element(*out), 0.9f);
}

TEST(DecodeM4aMono16k, EmptyTrackGivesNoSamples) {
    auto out = decode_m4a_mono_16k(m4a::encode_bytes(48000, {}));
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_TRUE(out->empty());
}

TEST(DecodeM4aMono16k, RateBelowTheResamplersRangeIsItsError) {
    // Frequency index 12: 7350 Hz.
    auto out = decode_m4a_mono_16k(m4a::encode_bytes(7350, m4a::sine(7350, 1.0, 440, 0.5f)));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), AppError::Kind::AudioInvalid);
    EXPECT_EQ(out.error().text(), "sample rate 7350 is out of range");
}

TEST(DecodeM4aMono16k, DamagedOrForeignInputIsRefusedWithItsReason) {
    const std::string good = m4a::encode_bytes(48000, m4a::sine(48000, 1.0, 440, 0.5f));
    auto corrupt_frames = [&] {
        // Every AAC frame overwritten with ones: no valid syntax element.
        std::string f = good;
        const std::size_t mdat = m4a::find_box(f, "mdat");
        const std::size_t moov = m4a::find_box(f, "moov");
        std::fill(f.begin() + static_cast<std::ptrdiff_t>(mdat + 16), f.begin() + static_cast<std::ptrdiff_t>(moov),
                  '\xff');
        return f;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"over 64 MiB", std::string(kMaxInput + 1, '\0'), "not a valid m4a file"},
        {"empty", "", "not a valid m4a file"},
        {"text", "not an mp4 file", "not a valid m4a file"},
        {"truncated", good.substr(0, good.size() - 100), "not a valid m4a file"},
        {"fragmented", test::read_file(fs::path(TOLVARIN_FIXTURES) / "m4a/fragmented.m4a"), "not a valid m4a file"},
        {"video only", test::read_file(fs::path(TOLVARIN_FIXTURES) / "m4a/video_only.mp4"), "no AAC track"},
        {"frequency index 13", m4a::synthetic_m4a(10, 48000, 1024, std::string("\x16\x88", 2)), "no AAC track"},
        {"channel configuration 0", m4a::synthetic_m4a(10, 48000, 1024, std::string("\x11\x80", 2)),
         "no AAC track"},
        {"no decoder config", m4a::synthetic_m4a(10, 48000, 1024, ""), "no AAC track"},
        {"frames that are not AAC", corrupt_frames(), "AAC decode failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invalid(decode_m4a_mono_16k(c.bytes), c.text);
    }
    EXPECT_EQ(invalid("x").message(), "The recording could not be read: x");
}

}  // namespace
}  // namespace tolvarin::audio::decode
