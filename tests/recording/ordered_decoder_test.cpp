#include "audio/decode/ordered_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::decode {
namespace {

namespace m4a = test::m4a;

// Pieces of different lengths and pitches, so that a piece handed out in the
// wrong place shows, and so that the short ones finish first.
std::vector<chunk::AudioChunk> pieces(std::size_t count) {
    std::vector<chunk::AudioChunk> out;
    for (std::size_t i = 0; i < count; ++i) {
        const double seconds = i % 2 == 0 ? 2.0 : 0.5;
        chunk::AudioChunk piece;
        piece.bytes = m4a::encode_bytes(48000, m4a::sine(48000, seconds, 300.0 + 100.0 * i, 0.5f));
        piece.index = i;
        out.push_back(std::move(piece));
    }
    return out;
}

TEST(OrderedDecoder, HandsOutWhatOneByOneDecodingGivesInPieceOrder) {
    const std::vector<chunk::AudioChunk> all = pieces(7);
    std::vector<std::vector<float>> expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const PieceNeighbours place{i > 0 ? std::string_view(all[i - 1].bytes) : std::string_view(), i + 1 == all.size()};
        expected.push_back(decode_m4a_mono_16k(all[i].bytes, place).value());
    }

    for (unsigned workers : {0u, 1u, 3u, 16u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        OrderedDecoder decoder(all, workers);
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto samples = decoder.next();
            ASSERT_TRUE(samples.has_value()) << samples.error().display();
            EXPECT_EQ(*samples, expected[i]) << "piece " << i;
        }
    }
}

// Pieces cut at every second and at a screenshot's time, joined again, are
// the recording decoded in one go, sample for sample: no silence where a
// piece begins, no frame lost where one ends, and the recording's last frame
// as well. At 16 kHz the resampler passes every sample through unchanged.
TEST(OrderedDecoder, JoinedPiecesHoldEverySampleOfTheRecordingOnce) {
    std::vector<float> signal = m4a::sine(16000, 7.0, 440, 0.5f);
    // A rising level, so that a shifted or repeated stretch shows too.
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] *= 0.2f + 0.8f * static_cast<float>(i) / signal.size();
    test::TempDir dir;
    m4a::encode_file(dir / "audio.m4a", 16000, signal);
    auto pieces = chunk::split_m4a_at(dir / "audio.m4a", 1000, {2500});
    ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
    ASSERT_GE(pieces->size(), 6u);
    auto whole = chunk::split_m4a_at(dir / "audio.m4a", 600000, {});
    ASSERT_TRUE(whole.has_value()) << whole.error().display();
    ASSERT_EQ(whole->size(), 1u);
    // Alone, a piece holds back its last frame.
    auto one_go = decode_m4a_mono_16k(whole->front().bytes);
    ASSERT_TRUE(one_go.has_value()) << one_go.error().display();

    for (unsigned workers : {0u, 2u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        OrderedDecoder decoder(*pieces, workers);
        std::vector<float> joined;
        for (const chunk::AudioChunk& piece : *pieces) {
            auto samples = decoder.next();
            ASSERT_TRUE(samples.has_value()) << samples.error().display();
            // Each piece still starts at its own time.
            EXPECT_EQ(joined.size(), piece.start_ms * 16) << "piece " << piece.index;
            joined.insert(joined.end(), samples->begin(), samples->end());
        }
        ASSERT_EQ(joined.size(), one_go->size() + 1024);
        double worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < one_go->size(); ++i) {
            const double d = std::abs(static_cast<double>(joined[i]) - (*one_go)[i]);
            if (d > worst) {
                worst = d;
                worst_at = i;
            }
        }
        EXPECT_LT(worst, 1e-4) << "at sample " << worst_at;
        // The frame a piece alone holds back is sound, not padding.
        EXPECT_GT(m4a::rms(std::span(joined).last(1024)), 0.05);
    }
}

TEST(OrderedDecoder, ABrokenPieceGivesItsErrorInItsPlace) {
    std::vector<chunk::AudioChunk> all = pieces(4);
    all[2].bytes = "not an m4a file";
    OrderedDecoder decoder(all, 3);

    EXPECT_TRUE(decoder.next().has_value());
    EXPECT_TRUE(decoder.next().has_value());
    auto broken = decoder.next();
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), invalid("not a valid m4a file"));
    EXPECT_TRUE(decoder.next().has_value());
}

// A reader that stops early (a failed transcription) leaves pieces undecoded
// or untaken; the workers must still end.
TEST(OrderedDecoder, StopsWhenTheReaderLeavesEarly) {
    const std::vector<chunk::AudioChunk> all = pieces(6);
    for (std::size_t taken : {0u, 1u, 5u}) {
        SCOPED_TRACE(taken);
        OrderedDecoder decoder(all, 2);
        for (std::size_t i = 0; i < taken; ++i) EXPECT_TRUE(decoder.next().has_value());
    }
}

}  // namespace
}  // namespace tolvarin::audio::decode
