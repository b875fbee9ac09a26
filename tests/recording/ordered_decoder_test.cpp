#include "audio/decode/ordered_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/decode/decode_m4a.h"
#include "recording/m4a_test_support.h"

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
    for (const auto& piece : all) expected.push_back(decode_m4a_mono_16k(piece.bytes).value());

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
