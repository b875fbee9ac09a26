// Limits of the movie-header reader that the listing, import probing and
// sharing rely on, beyond the M4A writer's own round trips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "audio/mp4/box_writer.h"
#include "audio/mp4/box.h"
#include "audio/mp4/mvhd.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::mp4 {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The array type accepts a literal of exactly four letters plus its terminator, so a box type of
// another length does not compile. The content is a view with its own length and may hold zero
// bytes.
std::string box(const char (&type)[5], std::string_view content) {
    BoxWriter w;
    const auto b = w.begin(fourcc(type));
    w.bytes(content);
    w.end(b);
    return w.take();
}

// A size field of 1 means that the real size follows the type as 64 bits. That size counts the
// header too: 4 + 4 + 8 = 16 bytes before the content.
std::string large_box(const char (&type)[5], std::string_view content) {
    BoxWriter w;
    w.u32(1);
    w.u32(fourcc(type));
    w.u64(16 + content.size());
    w.bytes(content);
    return w.take();
}

// An mvhd box of `content_size` bytes (version byte included), with the
// version-0 or version-1 fields where they fit.
std::string mvhd(std::uint8_t version, std::uint64_t created, std::uint32_t timescale, std::uint64_t duration,
                 std::size_t content_size) {
    BoxWriter c;
    c.u8(version);
    c.u24(0);
    // Version 1 uses 64-bit times and a 64-bit duration, which makes 4 + 8 + 8 + 4 + 8 = 32 bytes.
    // Version 0 has 4 + 4 + 4 + 4 + 4 = 20. The time is written twice, as creation and as
    // modification time.
    if (version == 1) {
        c.u64(created);
        c.u64(created);
        c.u32(timescale);
        c.u64(duration);
    } else {
        c.u32(static_cast<std::uint32_t>(created));
        c.u32(static_cast<std::uint32_t>(created));
        c.u32(timescale);
        c.u32(static_cast<std::uint32_t>(duration));
    }
    std::string content = c.take();
    // Cuts or pads the content before the box is closed around it, so the box size always fits its
    // content. With 19 bytes the box is well formed but lacks the last byte of the duration.
    content.resize(content_size, '\0');
    return box("mvhd", content);
}

TEST(MovieHeaderLimits, FieldBoundsAndArithmetic) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::string moov_content;
        std::optional<MovieHeader> expected;
    };
    // The expected values are the creation time and the duration in milliseconds, which is
    // duration × 1000 / timescale: 1 × 1000 / 3 gives 333. The literals with zero bytes pass their
    // length, since they would otherwise end at the first zero. A box size of 4 is less than its
    // own 8-byte header, and 0x40 claims 64 bytes where 36 are left.
    const Case cases[] = {
        {"version 0 with exactly 20 bytes", mvhd(0, 5, 1000, 1234, 20), MovieHeader{5, 1234}},
        {"version 0 with 19 bytes", mvhd(0, 5, 1000, 1234, 19), std::nullopt},
        {"version 1 with exactly 32 bytes", mvhd(1, 5, 1000, 1234, 32), MovieHeader{5, 1234}},
        {"version 1 with 31 bytes", mvhd(1, 5, 1000, 1234, 31), std::nullopt},
        {"version 1 creation time above 32 bits", mvhd(1, 0x1'0000'0001, 1, 1, 32), MovieHeader{0x1'0000'0001, 1000}},
        {"duration rounded down", mvhd(0, 0, 3, 1, 20), MovieHeader{0, 333}},
        // duration × 1000 needs more than 64 bits, the quotient does not.
        {"product past 64 bits, quotient within", mvhd(1, 0, 1'000'000, kMax, 32), MovieHeader{0, kMax / 1000}},
        {"quotient exactly 2^64 - 1", mvhd(1, 0, 1000, kMax, 32), MovieHeader{0, kMax}},
        {"quotient one past 64 bits", mvhd(1, 0, 999, kMax, 32), std::nullopt},
        {"mvhd with a 64-bit size", large_box("mvhd", mvhd(0, 1, 1000, 7, 20).substr(8)), MovieHeader{1, 7}},
        {"mvhd running to the end (size 0)", std::string("\0\0\0\0mvhd", 8) + mvhd(0, 1, 1000, 8, 20).substr(8),
         MovieHeader{1, 8}},
        {"damaged box before the mvhd", std::string("\0\0\0\x04trak", 8) + mvhd(0, 1, 1000, 9, 20), std::nullopt},
        {"box past the end before the mvhd", std::string("\0\0\0\x40trak", 8) + mvhd(0, 1, 1000, 9, 20), std::nullopt},
        {"stray bytes after the mvhd", mvhd(0, 1, 1000, 9, 20) + "abc", MovieHeader{1, 9}},
        {"empty content", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mvhd_fields(c.moov_content), c.expected);
    }
}

TEST(MovieHeaderLimits, TopLevelWalk) {
    const std::string moov = box("moov", mvhd(0, 1, 1000, 9, 20));
    std::string exactly_1mib = mvhd(0, 1, 1000, 9, 20);
    // Fills the content up to the limit: 28 bytes of mvhd, 8 of header and 1,048,540 zeros make
    // 1,048,576. The moov header itself is not counted.
    exactly_1mib += box("free", std::string(1024 * 1024 - exactly_1mib.size() - 8, '\0'));
    struct Case {
        const char* name;
        std::string file;
        std::optional<MovieHeader> expected;
    };
    // Some literals are split before "ftyp" because f is a hex digit and would be read into the
    // escape. A size of 0 reaches to the end of the file, so a moov placed after such a box is
    // part of its content and is not found. Fewer than 8 bytes at the end cannot hold a header.
    const Case cases[] = {
        {"moov content of exactly 1 MiB", box("moov", exactly_1mib), MovieHeader{1, 9}},
        {"top-level box smaller than its header", std::string("\0\0\0\x04" "ftyp", 8) + moov, std::nullopt},
        {"64-bit size with fewer than 16 bytes left", std::string("\0\0\0\x01" "ftyp", 8) + "abc", std::nullopt},
        {"64-bit size smaller than its header", std::string("\0\0\0\x01" "ftyp\0\0\0\0\0\0\0\x0c", 16) + moov,
         std::nullopt},
        {"moov after a 64-bit sized box", large_box("ftyp", "M4A ") + moov, MovieHeader{1, 9}},
        {"moov after a box running to the end", std::string("\0\0\0\0free", 8) + moov, std::nullopt},
        {"moov cut short by the end of the file", moov.substr(0, moov.size() - 1), std::nullopt},
        {"fewer than 8 bytes after the last box", box("ftyp", "M4A ") + "moov", std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "f.m4a", c.file);
        EXPECT_EQ(read_mvhd(dir / "f.m4a"), c.expected);
    }
}

TEST(MovieHeaderLimits, NamedPipeIsRefusedWithoutWaiting) {
    TempDir dir;
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "audio.m4a").c_str(), 0600), 0);
    EXPECT_EQ(read_mvhd(dir / "audio.m4a"), std::nullopt);
}

}  // namespace
}  // namespace tolvarin::audio::mp4
