/*
 * Checks the MP4 readers against files from the recorder's encoder, boxes built by hand and short
 * AAC configs. Encoded files are parsed in memory down to their samples, while read_mvhd takes a
 * path, so its cases are first written to a temporary directory. The box helpers build well-formed
 * pieces that the case tables combine, truncate or patch to reach one limit at a time. Each table
 * runs in a single test, with the case name as the trace.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "audio/mp4/aac_config.h"
#include "audio/mp4/box_writer.h"
#include "audio/mp4/box.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/mvhd.h"
#include "audio/mp4/sample_table.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::mp4 {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
namespace m4a = test::m4a;

// Seconds from 1904, where MP4 times start, to 1970: 66 years with 17 leap days are 24107 days of
// 86400 s.
constexpr std::uint64_t kMp4EpochOffset = 2082844800;

TEST(M4aEncoderFile, CarriesTheContainerValuesAndOneMonoAacTrack) {
    const auto tone = m4a::sine(48000, 2.0, 440, 0.5f);
    const std::string file = m4a::encode_bytes(48000, tone);

    // Starts at 4 to skip the size field. The explicit length 24 keeps the zero bytes inside the
    // literal, where a plain C string would end.
    EXPECT_EQ(file.substr(4, 24), std::string("ftypM4A \0\0\x02\0M4A mp42isom", 24));
    auto movie = parse_movie(file);
    ASSERT_TRUE(movie.has_value());
    ASSERT_EQ(movie->tracks.size(), 1u);
    const Track& t = movie->tracks[0];
    EXPECT_EQ(t.id, 1u);
    EXPECT_EQ(t.handler, fourcc("soun"));
    EXPECT_EQ(t.timescale, 48000u);
    EXPECT_EQ(movie->timescale, 48000u);
    // Stops the test before the dereferences below if a link of the chain is absent.
    ASSERT_TRUE(t.mp4a && t.mp4a->es && t.mp4a->es->decoder_specific_info);
    EXPECT_EQ(t.mp4a->channel_count, 1);
    EXPECT_EQ(t.mp4a->es->avg_bitrate, 64000u);
    // AAC-LC (2), 48 kHz (index 3), mono (1).
    const AacParams p = read_aac_params(*t.mp4a->es->decoder_specific_info);
    EXPECT_EQ(p.object_type, 2);
    EXPECT_EQ(p.freq_index, 3);
    EXPECT_EQ(p.channel_config, 1);
    // The media header's language is "und" in three 5-bit letters.
    const std::size_t mdhd = m4a::find_box(file, "mdhd");
    ASSERT_NE(mdhd, std::string::npos);
    // In a version 0 mdhd the language follows 8 bytes of box header, 4 of version and flags and
    // four 32-bit fields, hence 28. It fills the upper half of the word. The letters count from a
    // = 1: u, n, d are 21, 14, 4, and 21 << 10 | 14 << 5 | 4 is 0x55c4.
    EXPECT_EQ(m4a::get_u32(file, mdhd + 28) >> 16, 0x55c4u);

    auto samples = read_samples(t.table, aac_sample_limit(movie->media_bytes, 48000));
    ASSERT_TRUE(samples.has_value());
    // 2 s of 1024-frame packets plus the encoder's priming packet.
    EXPECT_GE(samples->size(), 94u);
    // 96000 samples / 1024 is 93.75, so 94 packets hold the sound and priming makes 95; the bounds
    // allow one either way.
    EXPECT_LE(samples->size(), 96u);
    for (const Sample& s : *samples) {
        EXPECT_EQ(s.duration, 1024u);
        EXPECT_TRUE(s.sync);
        EXPECT_TRUE(sample_bytes(file, s).has_value());
    }
}

TEST(M4aEncoderFile, MovieHeaderGivesTheWrittenLengthAndTheCreationTime) {
    TempDir dir;
    const auto tone = m4a::sine(48000, 1.5, 440, 0.5f);
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr)) + kMp4EpochOffset;
    m4a::encode_file(dir / "audio.m4a", 48000, tone);
    auto header = read_mvhd(dir / "audio.m4a");
    ASSERT_TRUE(header.has_value());
    // 72000 samples do not fill whole packets: 71 packets of 1024 would last about 1514 ms.
    // Exactly 1500 shows that the header gives the written length and not the packet total.
    EXPECT_EQ(header->duration_ms, 1500u);
    // The clock was read before encoding started, so the file cannot be older; the minute above it
    // leaves room for a slow run.
    EXPECT_GE(header->creation_time, before);
    EXPECT_LE(header->creation_time, before + 60);
}

// Top-level boxes for the movie header cases.
std::string box(const char (&type)[5], std::string_view content) {
    BoxWriter w;
    const auto b = w.begin(fourcc(type));
    w.bytes(content);
    w.end(b);
    return w.take();
}

// Version 0 stores times and duration in 32 bits. The 80 zero bytes take the place of the
// remaining fields, from rate to next track id, which makes the standard 108 bytes.
std::string mvhd_v0(std::uint32_t created, std::uint32_t timescale, std::uint32_t duration) {
    BoxWriter w;
    const auto b = w.begin_full(fourcc("mvhd"), 0, 0);
    w.u32(created);
    w.u32(created);
    w.u32(timescale);
    w.u32(duration);
    w.zeros(80);
    w.end(b);
    return w.take();
}

// Version 1 widens both times and the duration to 64 bits but keeps the time scale at 32, so the
// box is 120 bytes long.
std::string mvhd_v1(std::uint64_t created, std::uint32_t timescale, std::uint64_t duration) {
    BoxWriter w;
    const auto b = w.begin_full(fourcc("mvhd"), 1, 0);
    w.u64(created);
    w.u64(created);
    w.u32(timescale);
    w.u64(duration);
    w.zeros(80);
    w.end(b);
    return w.take();
}

// A size field of 1 means that the real size follows the type as 64 bits. That size includes the
// header, here 4 + 4 + 8 = 16 bytes.
std::string large_box(const char (&type)[5], std::string_view content) {
    BoxWriter w;
    w.u32(1);
    w.u32(fourcc(type));
    w.u64(16 + content.size());
    w.bytes(content);
    return w.take();
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ReadMvhd, ReadsTheMovieHeaderWithinItsLimits) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<MovieHeader> expected;
    };
    // Filler for the position cases: a box is still found as the 64th at its level, after 63 of
    // these, but not as the 65th.
    const std::string free_box = box("free", "xxxx");
    // Durations are expected in milliseconds: 441000 units at 44100 per second are 10000. The
    // version 2 case patches byte 8, the version byte after size and type. In the overflow case
    // the scale is 1, so converting to milliseconds multiplies UINT64_MAX by 1000.
    const Case cases[] = {
        {"version 0", box("ftyp", "M4A ") + box("moov", mvhd_v0(7, 44100, 441000)), MovieHeader{7, 10000}},
        {"version 1", box("moov", mvhd_v1(1ull << 33, 1000, 1ull << 40)), MovieHeader{1ull << 33, 1ull << 40}},
        {"moov after other boxes in the moov", box("moov", box("udta", "abc") + mvhd_v0(1, 1000, 5)),
         MovieHeader{1, 5}},
        {"moov with a 64-bit size", large_box("moov", mvhd_v0(1, 1000, 2500)), MovieHeader{1, 2500}},
        {"moov running to the end (size 0)", std::string("\0\0\0\0moov", 8) + mvhd_v0(1, 1000, 42), MovieHeader{1, 42}},
        {"moov as the 64th box", repeat(free_box, 63) + box("moov", mvhd_v0(1, 1000, 9)), MovieHeader{1, 9}},
        {"moov after 64 other boxes", repeat(free_box, 64) + box("moov", mvhd_v0(1, 1000, 9)), std::nullopt},
        {"time scale 0", box("moov", mvhd_v0(1, 0, 9)), std::nullopt},
        {"version 2", box("moov", [] { std::string m = mvhd_v0(1, 1000, 9); m[8] = 2; return m; }()),
         std::nullopt},
        {"short mvhd", box("moov", box("mvhd", std::string(10, '\0'))), std::nullopt},
        {"empty mvhd", box("moov", box("mvhd", "")), std::nullopt},
        {"no moov", box("ftyp", "M4A ") + box("mdat", "abcd"), std::nullopt},
        {"box past the end", box("ftyp", "M4A ").substr(0, 10), std::nullopt},
        {"moov without mvhd", box("moov", box("trak", "")), std::nullopt},
        // A long recording's sample table: only the headers before the mvhd
        // and its fields are read.
        {"moov content over 1 MiB", box("moov", mvhd_v0(1, 1000, 9) + box("trak", std::string(1024 * 1024, '\0'))),
         MovieHeader{1, 9}},
        {"mvhd after a trak over 1 MiB", box("moov", box("trak", std::string(1024 * 1024, '\0')) + mvhd_v0(1, 1000, 9)),
         MovieHeader{1, 9}},
        {"mvhd as the 64th box of the moov", box("moov", repeat(free_box, 63) + mvhd_v0(1, 1000, 9)), MovieHeader{1, 9}},
        {"mvhd after 64 other boxes of the moov", box("moov", repeat(free_box, 64) + mvhd_v0(1, 1000, 9)),
         std::nullopt},
        {"mvhd running past the moov", box("moov", mvhd_v0(1, 1000, 9).substr(0, 16)) + box("free", ""),
         std::nullopt},
        {"empty file", "", std::nullopt},
        {"duration overflowing 64 bits in ms", box("moov", mvhd_v1(1, 1, UINT64_MAX)), std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "f.m4a", c.file);
        // Compares optionals, so a refused file must give nullopt and an accepted one must match
        // in both fields.
        EXPECT_EQ(read_mvhd(dir / "f.m4a"), c.expected);
    }
}

TEST(ReadMvhd, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    write_file(dir / "real.m4a", box("moov", mvhd_v0(1, 1000, 9)));
    fs::create_symlink(dir / "real.m4a", dir / "link.m4a");
    // Shows that the target itself is readable, so the refusal of the link below comes from its
    // being a link.
    EXPECT_TRUE(read_mvhd(dir / "real.m4a").has_value());
    EXPECT_FALSE(read_mvhd(dir / "link.m4a").has_value());
    EXPECT_FALSE(read_mvhd(dir.path()).has_value());
    EXPECT_FALSE(read_mvhd(dir / "missing.m4a").has_value());
}

TEST(AacParams, ReadsTheConfigFieldsAndNamesTheFirstProblem) {
    struct Case {
        const char* name;
        std::string config;
        std::optional<AacProblem> problem;
    };
    // A config packs 5 bits of object type, 4 of frequency index and 4 of channel configuration:
    // 0x11 0x88 is 00010 0011 0001, giving 2, 3 and 1. Problems are named in that order, so an
    // empty config, which lacks all three, reports the profile. The single byte 0x10 has a full
    // object type but just 3 bits of index, so it reports the sample rate.
    const Case cases[] = {
        {"AAC-LC 48 kHz mono", std::string("\x11\x88", 2), std::nullopt},
        {"HE-AAC explicit", std::string("\x2b\x11\x88\x00", 4), std::nullopt},
        {"escaped object type", std::string("\xf8\x06\x20", 3), std::nullopt},
        {"empty", "", AacProblem::Profile},
        {"object type 0", std::string("\x01\x88", 2), AacProblem::Profile},
        {"index 13", std::string("\x16\x88", 2), AacProblem::SampleRate},
        {"explicit frequency (index 15)", std::string("\x17\x80\x00\x00\x08", 5), AacProblem::SampleRate},
        {"ends before the index", std::string("\x10", 1), AacProblem::SampleRate},
        {"channel configuration 0", std::string("\x11\x80", 2), AacProblem::ChannelLayout},
        {"channel configuration 8", std::string("\x11\xc0", 2), AacProblem::ChannelLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aac_problem(read_aac_params(c.config)), c.problem);
    }
}

}  // namespace
}  // namespace tolvarin::audio::mp4
