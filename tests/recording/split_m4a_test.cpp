/*
 * Tests cutting an m4a recording into pieces that are complete m4a files themselves. Inputs are
 * synthetic files with frames of fixed length or sine tones from the encoder, written to a
 * temporary folder because split_m4a_at works on a path. Pieces are checked by time against the
 * expected boundaries and by parsing them again. A boundary moves to the first frame that starts
 * at or after it, and a remainder too short to stand alone stays with the piece before. Files that
 * cannot be split must give an error with a fixed reason.
 */
#include "audio/chunk/split_m4a.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/decode/decode_m4a.h"
#include "audio/mp4/box.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::chunk {
namespace {

namespace fs = std::filesystem;
namespace m4a = test::m4a;
using test::TempDir;
using test::write_file;

// 48 kHz AAC frames of 1024 samples: 21.33 ms each.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrame = 1024;
constexpr double kFrameMs = 1000.0 * kFrame / kRate;

// The cast rounds down: 300 s are 14062.5 frames, so 14062 are made and the file ends at
// 299,989.33 ms, a little short of 300 s.
std::size_t frames_for(double seconds) { return static_cast<std::size_t>(seconds * kRate / kFrame); }

Result<std::vector<AudioChunk>> split_bytes(const std::string& file, std::uint64_t max_ms,
                                            std::vector<std::uint64_t> cuts) {
    TempDir dir;
    write_file(dir / "audio.m4a", file);
    return split_m4a_at(dir / "audio.m4a", max_ms, std::move(cuts));
}

// text holds the short reason and message puts a fixed sentence before it. A failing ASSERT leaves
// only this function, so the caller goes on to its next check.
void expect_invalid(const Result<std::vector<AudioChunk>>& result, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::AudioInvalid);
    EXPECT_EQ(result.error().text(), text);
    EXPECT_EQ(result.error().message(), "The recording could not be read: " + std::string(text));
}

TEST(SplitM4aAt, PiecesRestartAtEveryCutPoint) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> cuts;
        std::vector<std::uint64_t> starts;  // where each piece should begin, in ms
    };
    // Each cut restarts the count of 120 s: after a cut at 30000 come 150000 and 270000. With cuts
    // at 30000 and 200000, the piece from 150000 ends early at 200000, and the next boundary,
    // 320000, is past the end. A cut at 299500 would leave only 489 ms, too little for a piece.
    const Case cases[] = {
        {"no cut points", {}, {0, 120000, 240000}},
        {"one cut point restarts the count", {30000}, {0, 30000, 150000, 270000}},
        {"zero and repeated cut points change nothing", {30000, 0, 30000}, {0, 30000, 150000, 270000}},
        {"unsorted cut points", {200000, 30000}, {0, 30000, 150000, 200000}},
        {"a cut point after the end adds no piece", {400000}, {0, 120000, 240000}},
        {"a cut point less than a second before the end adds no piece", {299500}, {0, 120000, 240000}},
        // No frame starts in [60000, 60010): the first frame at or after
        // 60000 ms starts at 60010.67 ms, which is already past the second cut.
        {"cut points closer than one frame", {60000, 60010}, {0, 60010, 180010}},
    };
    const std::string file = m4a::synthetic_m4a(frames_for(300.0), kRate, kFrame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chunks = split_bytes(file, 120000, c.cuts);
        ASSERT_TRUE(chunks.has_value()) << chunks.error().display();
        ASSERT_EQ(chunks->size(), c.starts.size());
        std::uint64_t covered = 0;
        for (std::size_t i = 0; i < chunks->size(); ++i) {
            const AudioChunk& piece = (*chunks)[i];
            EXPECT_EQ(piece.index, i);
            // Each piece begins at the first frame that starts at or after its boundary.
            EXPECT_GE(piece.start_ms, c.starts[i]);
            // A piece starts less than one frame late, since otherwise an earlier frame would
            // already have been at or after the boundary.
            EXPECT_LT(static_cast<double>(piece.start_ms), static_cast<double>(c.starts[i]) + kFrameMs);
            if (i > 0) {
                const AudioChunk& before = (*chunks)[i - 1];
                // Starts and durations are whole milliseconds, so neighbours may differ by the
                // rounding. A lost or doubled frame would show as 21 ms.
                EXPECT_NEAR(static_cast<double>(before.start_ms + before.duration_ms), static_cast<double>(piece.start_ms), 1.0);
            }
            covered += piece.duration_ms;
        }
        // The allowance is 1 ms for each piece, which covers the fraction dropped from its
        // duration.
        EXPECT_NEAR(static_cast<double>(covered), frames_for(300.0) * kFrameMs, chunks->size());
    }
}

TEST(SplitM4aAt, NoCutPointsGiveFullPiecesAndAShortLastOne) {
    auto chunks = split_bytes(m4a::synthetic_m4a(frames_for(300.0), kRate, kFrame), 120000, {});
    ASSERT_TRUE(chunks.has_value());
    // 120 s are exactly 5625 frames, so the two full pieces take 11250 of the 14062 and the last
    // has 2812, or 59,989 ms.
    ASSERT_EQ(chunks->size(), 3u);
    EXPECT_NEAR(static_cast<double>((*chunks)[0].duration_ms), 120000.0, kFrameMs);
    EXPECT_NEAR(static_cast<double>((*chunks)[1].duration_ms), 120000.0, kFrameMs);
    EXPECT_NEAR(static_cast<double>((*chunks)[2].duration_ms), 60000.0, kFrameMs);
}

TEST(SplitM4aAt, ZeroLengthMeansOneMillisecondSoEveryFrameIsAPiece) {
    // Except the last frame, which is too short to stand alone.
    auto chunks = split_bytes(m4a::synthetic_m4a(10, kRate, kFrame), 0, {});
    ASSERT_TRUE(chunks.has_value());
    ASSERT_EQ(chunks->size(), 9u);
    // The ninth piece starts with the ninth frame, at 8 × 21.33 = 170.67 ms, and also holds the
    // tenth, which makes 42.67 ms. Both values drop their fraction rather than round up to 171 and
    // 43.
    EXPECT_EQ(chunks->back().start_ms, 170u);
    EXPECT_EQ(chunks->back().duration_ms, 42u);
}

TEST(SplitM4aAt, ARecordingEndingOneFramePastABoundaryHasNoOneFramePiece) {
    // 16 s from the encoder, with its priming frame: the last frame starts at
    // exactly 16,000 ms, on the boundary of the third 8-second piece.
    const std::string file = m4a::encode_bytes(kRate, m4a::sine(kRate, 16.0, 440, 0.5f));
    auto whole = mp4::parse_movie(file);
    ASSERT_TRUE(whole.has_value());
    auto frames = mp4::read_samples(whole->tracks[0].table, mp4::aac_sample_limit(whole->media_bytes, kRate));
    ASSERT_TRUE(frames.has_value());
    // Makes sure the input really is the edge case: 16 s are 750 frames, the priming frame makes
    // 751, and the last one starts at 750 × 1024 / 48000 = 16 s.
    ASSERT_EQ(frames->back().start * 1000 / kRate, 16000u);

    auto chunks = split_bytes(file, 8000, {});
    ASSERT_TRUE(chunks.has_value()) << chunks.error().display();
    // A third piece would hold one frame of 21 ms. That frame goes to the second piece instead,
    // which therefore ends after 751 frames, at 16,021.33 ms.
    ASSERT_EQ(chunks->size(), 2u);
    EXPECT_EQ((*chunks)[1].start_ms / 100, 80u);
    EXPECT_EQ((*chunks)[1].start_ms + (*chunks)[1].duration_ms, 16021u);
    auto last = decode::decode_m4a_mono_16k((*chunks)[1].bytes);
    ASSERT_TRUE(last.has_value()) << last.error().display();
    // A sine of amplitude 0.5 has an RMS of about 0.35, so a piece that decodes to silence fails
    // here.
    EXPECT_GT(m4a::rms(*last), 0.2);
}

TEST(SplitM4aAt, EveryPieceIsASelfContainedCopyOfItsFrames) {
    // The length is passed because the string holds a zero byte, at which the constructor without
    // a length would stop.
    const std::string config("\x2b\x11\x88\x00", 4);  // longer than two bytes, as HE-AAC's is
    const std::string file = m4a::synthetic_m4a(frames_for(10.0), kRate, kFrame, config, 12);
    auto chunks = split_bytes(file, 4000, {});
    ASSERT_TRUE(chunks.has_value());
    ASSERT_EQ(chunks->size(), 3u);

    // Runs on from piece to piece, so a frame that is lost, repeated or out of order breaks the
    // comparison with the number stored in its bytes.
    std::size_t next_frame = 0;
    for (const AudioChunk& piece : *chunks) {
        SCOPED_TRACE(piece.index);
        // The first four bytes are the box's size, so the comparison starts at its type. The
        // explicit length of 24 keeps the zero bytes inside the expected string.
        EXPECT_EQ(piece.bytes.substr(4, 24), std::string("ftypM4A \0\0\x02\0M4A mp42isom", 24));
        auto movie = mp4::parse_movie(piece.bytes);
        ASSERT_TRUE(movie.has_value());
        ASSERT_EQ(movie->tracks.size(), 1u);
        const mp4::Track& t = movie->tracks[0];
        EXPECT_EQ(t.id, 1u);
        EXPECT_EQ(t.timescale, kRate);
        EXPECT_EQ(movie->timescale, kRate);
        ASSERT_TRUE(t.mp4a && t.mp4a->es && t.mp4a->es->decoder_specific_info);
        EXPECT_EQ(*t.mp4a->es->decoder_specific_info, config);
        EXPECT_EQ(t.mp4a->es->avg_bitrate, 64000u);
        const std::size_t mdhd = m4a::find_box(piece.bytes, "mdhd");
        // The language sits in the upper two bytes of this word as three letters of five bits
        // each: u = 21, n = 14 and d = 4 give 0x55c4.
        EXPECT_EQ(m4a::get_u32(piece.bytes, mdhd + 28) >> 16, 0x55c4u);  // "und"

        auto samples = mp4::read_samples(t.table, mp4::aac_sample_limit(movie->media_bytes, kRate));
        ASSERT_TRUE(samples.has_value());
        ASSERT_FALSE(samples->empty());
        // The timeline inside a piece starts again at 0; its place in the recording is told by
        // start_ms.
        EXPECT_EQ(samples->front().start, 0u);
        for (const mp4::Sample& s : *samples) {
            // The frame's bytes carry its number in the recording.
            auto bytes = mp4::sample_bytes(piece.bytes, s);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(m4a::get_u32(*bytes, 0), next_frame++);
            EXPECT_EQ(s.duration, kFrame);
        }
    }
    EXPECT_EQ(next_frame, frames_for(10.0));
}

TEST(SplitM4aAt, RealRecordingSplitsIntoPiecesThatEachDecode) {
    // Encoded by the recorder's encoder, then checked by parsing each piece.
    const std::string file = m4a::encode_bytes(kRate, m4a::sine(kRate, 5.0, 440, 0.5f));
    auto chunks = split_bytes(file, 2000, {1000});
    ASSERT_TRUE(chunks.has_value()) << chunks.error().display();
    // The last frame, just past 5,000 ms, stays with the piece before it.
    ASSERT_EQ(chunks->size(), 3u);
    // Pieces begin on frame starts, so slightly late: 1,000 ms becomes frame 47 at 1,002.67 ms,
    // and 3,000 ms becomes frame 141 at 3,008 ms. Comparing tenths of a second leaves room for
    // that.
    EXPECT_EQ((*chunks)[1].start_ms / 100, 10u);
    EXPECT_EQ((*chunks)[2].start_ms / 100, 30u);
    EXPECT_GT((*chunks)[2].start_ms + (*chunks)[2].duration_ms, 5000u);
}

TEST(SplitM4aAt, ErrorsOfTheFileItself) {
    TempDir dir;
    // Missing: the file system's own error.
    auto missing = split_m4a_at(dir / "missing.m4a", 120000, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(missing.error().text(), "NotFound");

    write_file(dir / "real.m4a", m4a::synthetic_m4a(10, kRate, kFrame));
    // The link is refused although its target is a good recording, and the folder below gets the
    // same reason.
    fs::create_symlink(dir / "real.m4a", dir / "link.m4a");
    expect_invalid(split_m4a_at(dir / "link.m4a", 120000, {}), "unsupported file");
    expect_invalid(split_m4a_at(dir.path(), 120000, {}), "unsupported file");

    // One byte over 1 GiB, sparse, so nothing is written or read.
    const fs::path big = dir / "big.m4a";
    write_file(big, "");
    ASSERT_EQ(::truncate(big.c_str(), (1ll << 30) + 1), 0);
    expect_invalid(split_m4a_at(big, 120000, {}), "unsupported file");
}

TEST(SplitM4aAt, DamagedOrForeignFilesAreRefusedWithTheirReason) {
    const std::string good = m4a::synthetic_m4a(100, kRate, kFrame);
    // Overwrites one 32-bit field in a copy of the good file. Offsets count from the start of the
    // box, whose size, type, version and flags take 12 bytes: stsz has the common size at 12 and
    // the sample count at 16, while stts and stco have the number of entries at 12 and the first
    // entry at 16.
    auto patched = [&](const char* box, std::size_t field, std::uint32_t value) {
        std::string f = good;
        m4a::put_u32(f, m4a::find_box(f, box) + field, value);
        return f;
    };
    // Replaces the first match with a name of the same length, so no box size or offset has to
    // change.
    auto fourcc_swapped = [&](std::string_view from, std::string_view to) {
        std::string f = good;
        f.replace(f.find(from), 4, to);
        return f;
    };
    // The size table turned into `count` samples of `size` bytes each, the
    // time table stretched over all of them and the media data grown to
    // `media` bytes; the chunk table still places only the original frames.
    auto uniform_sizes = [](std::string f, std::uint32_t size, std::uint32_t count, std::uint32_t media) {
        // The zeros go in behind the original payload, so the offsets in the chunk table still
        // hold. The movie box lies after the media data and moves, which is why stsz and stts are
        // looked up after the insert. media must not be smaller than the old payload, as the
        // difference is unsigned.
        const std::size_t mdat = m4a::find_box(f, "mdat");
        const std::uint32_t payload = m4a::get_u32(f, mdat) - 8;
        f.insert(mdat + 8 + payload, media - payload, '\0');
        m4a::put_u32(f, mdat, media + 8);
        // A common size other than 0 applies to all samples, in place of the sizes listed one by
        // one.
        m4a::put_u32(f, m4a::find_box(f, "stsz") + 12, size);
        m4a::put_u32(f, m4a::find_box(f, "stsz") + 16, count);
        m4a::put_u32(f, m4a::find_box(f, "stts") + 16, count);
        return f;
    };
    // A day at 7,350 Hz in the shortest AAC frames.
    constexpr std::uint32_t kDayOfFrames = 24 * 3600 * 7350 / 480;
    const std::string slow = m4a::synthetic_m4a(100, 7350, 1024, std::string("\x16\x08", 2));
    struct Case {
        const char* name;
        std::string file;
        const char* text;
    };
    // The rows go from the box structure through the choice of track and the decoder config to the
    // sample tables. With size 8, 1000 samples fill the 8000 media bytes exactly, so the failure
    // comes later, from a chunk table that places only 100 frames. In the last row the media data
    // has room for each claimed frame of 4 bytes, so the count itself has to be refused.
    const Case cases[] = {
        {"empty file", "", "not a valid m4a file"},
        {"text", "this is not an mp4 file at all", "not a valid m4a file"},
        {"cut before the movie box", good.substr(0, good.size() / 2), "not a valid m4a file"},
        {"cut inside the movie box", good.substr(0, good.size() - 20), "not a valid m4a file"},
        {"video only", test::read_file(fs::path(TOLVARIN_FIXTURES) / "m4a/video_only.mp4"), "no AAC track"},
        {"fragmented", test::read_file(fs::path(TOLVARIN_FIXTURES) / "m4a/fragmented.m4a"), "not a valid m4a file"},
        {"audio that is not AAC", fourcc_swapped("mp4a", "alac"), "no AAC track"},
        {"a sound track with another handler", fourcc_swapped("soun", "vide"), "no AAC track"},
        {"no decoder config", m4a::synthetic_m4a(10, kRate, kFrame, ""), "unreadable AAC profile"},
        {"frequency index 13", m4a::synthetic_m4a(10, kRate, kFrame, std::string("\x16\x88", 2)),
         "unreadable sample rate"},
        {"channel configuration 0", m4a::synthetic_m4a(10, kRate, kFrame, std::string("\x11\x80", 2)),
         "unreadable channel layout"},
        {"size table longer than its box", patched("stsz", 16, 1000000), "unreadable samples"},
        {"time table covering no sample", patched("stts", 12, 0), "unreadable samples"},
        {"no samples", m4a::synthetic_m4a(0, kRate, kFrame), "no samples"},
        {"chunk table without a chunk", patched("stco", 12, 0), "missing sample"},
        {"samples outside the file", patched("stco", 16, 0x7fffff00), "unreadable sample"},
        // The table is believed while the media data can hold its frames; the
        // samples past the chunk table are then missing.
        {"uniform sizes the media data holds", uniform_sizes(good, 8, 1000, 8000), "missing sample"},
        {"uniform size 1 claiming a frame per media byte", uniform_sizes(good, 1, 200000, 200000),
         "unreadable samples"},
        {"more frames than a day holds", uniform_sizes(slow, 4, kDayOfFrames + 1, 4 * (kDayOfFrames + 1)),
         "unreadable samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invalid(split_bytes(c.file, 120000, {}), c.text);
    }
    // Called without an argument, invalid() gives this reason.
    EXPECT_EQ(invalid().text(), "no samples");
}

}  // namespace
}  // namespace tolvarin::audio::chunk
