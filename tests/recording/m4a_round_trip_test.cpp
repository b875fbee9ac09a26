#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "audio/resample/linear_resampler.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio {
namespace {

namespace m4a = test::m4a;
using test::TempDir;

std::vector<float> resample(std::span<const float> in, std::uint32_t from, std::uint32_t to) {
    auto r = resample::LinearResampler::create(from, to);
    EXPECT_TRUE(r.has_value());
    std::vector<float> out;
    r->process(in, out);
    r->flush(out);
    return out;
}

// Normalised correlation of `a` and `b` over `n` samples.
double correlation(std::span<const float> a, std::span<const float> b, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The shift of `b` against `a` (b[i + lag] ~ a[i]) within [lo, hi] with
// the best correlation, and that correlation.
std::pair<long, double> best_lag(std::span<const float> a, std::span<const float> b, long lo, long hi,
                                 std::size_t n) {
    std::pair<long, double> best{lo, -1.0};
    for (long lag = lo; lag <= hi; ++lag) {
        if (lag < 0 || static_cast<std::size_t>(lag) + n > b.size() || n > a.size()) continue;
        const double c = correlation(a, b.subspan(static_cast<std::size_t>(lag)), n);
        if (c > best.second) best = {lag, c};
    }
    return best;
}

TEST(M4aRoundTrip, SpeechSurvivesEncodingSplittingAndDecoding) {
    TempDir dir;
    auto speech = m4a::speak("Tolvarin records this sentence, splits it into pieces and reads every piece back.",
                             dir.path());
    ASSERT_TRUE(speech.has_value()) << "espeak-ng did not speak";
    // The recorder records the mixer's 48 kHz stream.
    const std::vector<float> recorded = resample(speech->samples, speech->rate, 48000);
    const double seconds = static_cast<double>(recorded.size()) / 48000;
    ASSERT_GT(seconds, 3.0);
    m4a::encode_file(dir / "audio.m4a", 48000, recorded);

    // The whole recording: the speech at 16 kHz, behind the encoder's delay.
    const std::vector<float> reference = resample(speech->samples, speech->rate, 16000);
    auto whole_piece = chunk::split_m4a_at(dir / "audio.m4a", 600000, {});
    ASSERT_TRUE(whole_piece.has_value()) << whole_piece.error().display();
    ASSERT_EQ(whole_piece->size(), 1u);
    EXPECT_NEAR(static_cast<double>((*whole_piece)[0].duration_ms), seconds * 1000, 50.0);
    auto whole = decode::decode_m4a_mono_16k((*whole_piece)[0].bytes);
    ASSERT_TRUE(whole.has_value()) << whole.error().display();
    EXPECT_NEAR(static_cast<double>(whole->size()), seconds * 16000, 2 * 1024 / 3.0 + 2);
    const std::size_t span = reference.size() - 1000;
    const auto [lag, match] = best_lag(reference, *whole, 0, 1500, span);
    EXPECT_GT(match, 0.9) << "lag " << lag;

    // Pieces of 1 s, with a cut at 1.5 s: each decodes alone into the same
    // sound as that stretch of the whole.
    auto pieces = chunk::split_m4a_at(dir / "audio.m4a", 1000, {1500});
    ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
    ASSERT_GE(pieces->size(), 4u);
    std::size_t total = 0;
    for (const chunk::AudioChunk& piece : *pieces) {
        SCOPED_TRACE(piece.index);
        auto decoded = decode::decode_m4a_mono_16k(piece.bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
        EXPECT_NEAR(static_cast<double>(decoded->size()), piece.duration_ms * 16.0, 20.0);
        total += decoded->size();
        // Past the first frame, which a fresh decoder needs to settle.
        const std::size_t settle = 700;
        if (decoded->size() < settle + 4000) continue;
        const std::span<const float> body = std::span(*decoded).subspan(settle);
        const auto at = static_cast<long>(piece.start_ms * 16 + settle);
        const auto [shift, same] = best_lag(body, *whole, at - 40, at + 40, body.size() - 100);
        if (m4a::rms(body) > 0.01) {
            EXPECT_GT(same, 0.9) << "shift " << shift - at;
        }
    }
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(whole->size()), 4.0 * pieces->size());
}

// Damaged copies of a real recording: cut short at many lengths, and with
// bytes flipped in its movie box and among its frames. Whatever the damage,
// the answer is pieces and samples or an AudioInvalid error.
TEST(M4aRoundTrip, DamagedRecordingsNeverCrashTheChunkerOrTheDecoder) {
    TempDir dir;
    const std::string good = m4a::encode_bytes(48000, m4a::sine(48000, 0.6, 440, 0.5f));
    const std::size_t moov = m4a::find_box(good, "moov");
    ASSERT_NE(moov, std::string::npos);

    std::vector<std::string> damaged;
    for (std::size_t n = 0; n < good.size(); n += 41) damaged.push_back(good.substr(0, n));
    for (std::size_t n = moov; n < good.size(); n += 7) damaged.push_back(good.substr(0, n));
    for (std::size_t at = moov; at < good.size(); ++at) {
        for (unsigned char mask : {0xffu, 0x01u}) {
            std::string f = good;
            f[at] = static_cast<char>(f[at] ^ mask);
            damaged.push_back(std::move(f));
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::string f = good;
        for (int k = 0; k < 4; ++k) f[random() % moov] = static_cast<char>(random());
        damaged.push_back(std::move(f));
    }

    std::size_t refused = 0;
    for (const std::string& f : damaged) {
        // A fresh file each time: rewriting one in place makes ext4 flush it.
        std::filesystem::remove(dir / "audio.m4a");
        test::write_file(dir / "audio.m4a", f);
        auto pieces = chunk::split_m4a_at(dir / "audio.m4a", 200, {300});
        if (!pieces) {
            ASSERT_EQ(pieces.error().kind(), AppError::Kind::AudioInvalid) << pieces.error().display();
            ++refused;
        } else if (!pieces->empty()) {
            // The pieces are our own writing; the first shows that damage
            // let through by the chunker does not break its output.
            auto out = decode::decode_m4a_mono_16k(pieces->front().bytes);
            if (!out) {
                ASSERT_EQ(out.error().kind(), AppError::Kind::AudioInvalid) << out.error().display();
            }
        }
        auto out = decode::decode_m4a_mono_16k(f);
        if (!out) {
            ASSERT_EQ(out.error().kind(), AppError::Kind::AudioInvalid) << out.error().display();
        }
    }
    // Most damage is noticed; the test is about surviving the rest.
    EXPECT_GT(refused, damaged.size() / 10);
}

}  // namespace
}  // namespace tolvarin::audio
