/*
 * Finds a movie's creation time and length with a few small positioned reads instead of loading
 * the file. read_mvhd opens the path and hands the descriptor to read_mvhd_at, which searches
 * twice: for moov among the top-level boxes, then for mvhd inside the extent that search returned.
 * Only the start of mvhd is then read and decoded by header_fields. mvhd_fields takes the same
 * decoding step from a moov box already in memory.
 */
#include "audio/mp4/mvhd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "audio/mp4/box.h"
#include "audio/mp4/byte_reader.h"
#include "core/files/atomic.h"

namespace tolvarin::audio::mp4 {
namespace {

// The fields read from an mvhd box lie in its first 32 bytes (version 1;
// version 0 needs 20).
constexpr std::uint64_t kMvhdFieldBytes = 32;

// Where a box's content lies in the file.
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Loops because pread may return fewer bytes than asked or be interrupted by a signal. End of file
// before n bytes counts as failure, so the buffer is full whenever this returns true.
bool pread_exact(int fd, char* buf, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<MovieHeader> header_fields(std::string_view mvhd) {
    if (mvhd.empty()) return std::nullopt;
    ByteReader r(mvhd);
    const std::uint8_t version = r.u8();
    r.skip(3);
    std::uint64_t created = 0, timescale = 0, duration = 0;
    if (version == 1 && mvhd.size() >= 32) {
        created = r.u64();
        r.skip(8);
        timescale = r.u32();
        duration = r.u64();
    } else if (version == 0 && mvhd.size() >= 20) {
        created = r.u32();
        r.skip(4);
        timescale = r.u32();
        duration = r.u32();
    } else {
        return std::nullopt;
    }
    if (timescale == 0) return std::nullopt;
    // A 64-bit duration times 1000 can overflow 64 bits, so the product is taken in 128. For
    // example, 441000 units at a timescale of 44100 give 10000 ms; fractions of a millisecond are
    // dropped.
    const unsigned __int128 ms = static_cast<unsigned __int128>(duration) * 1000 / timescale;
    if (ms > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return MovieHeader{created, static_cast<std::uint64_t>(ms)};
}

// The content of the first box of `type` among the boxes that fill `range`,
// found by reading only their headers; at most `limit` boxes are looked at.
// A box running to the end of the range (size 0) ends the search.
std::optional<Extent> find_box_at(int fd, Extent range, std::uint32_t type, int limit) {
    const std::uint64_t end = range.offset + range.size;
    std::uint64_t offset = range.offset;
    for (int examined = 1; end - offset >= 8; ++examined) {
        const std::uint64_t remaining = end - offset;
        char head[16];
        // A header takes 8 bytes, or 16 when it carries a 64-bit size. Near the end of the range
        // only 8 are read, so the read stays inside it.
        const std::size_t head_size = remaining >= 16 ? 16 : 8;
        if (!pread_exact(fd, head, head_size, offset)) return std::nullopt;
        const auto box = read_box_header(std::string_view(head, head_size), remaining);
        if (!box) return std::nullopt;
        if (box->type == type) return Extent{offset + box->header_size, box->size - box->header_size};
        // Tested after the type, so a match in the last box, or in the box that reaches the limit,
        // still counts.
        if (box->size == remaining || examined == limit) return std::nullopt;
        offset += box->size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MovieHeader> mvhd_fields(std::string_view moov_content) {
    BoxIterator it(moov_content);
    while (auto box = it.next()) {
        if (box->type == fourcc("mvhd")) return header_fields(box->content);
    }
    return std::nullopt;
}

std::optional<MovieHeader> read_mvhd(const std::filesystem::path& path) {
    auto file = atomic::open_regular_under(path, std::nullopt);
    if (!file) return std::nullopt;
    return read_mvhd_at(file->fd.get(), static_cast<std::uint64_t>(file->metadata.st_size));
}

std::optional<MovieHeader> read_mvhd_at(int fd, std::uint64_t file_size) {
    const auto moov = find_box_at(fd, Extent{0, file_size}, fourcc("moov"), kMaxTopLevelBoxes);
    if (!moov) return std::nullopt;
    const auto mvhd = find_box_at(fd, *moov, fourcc("mvhd"), kMaxMoovChildren);
    if (!mvhd) return std::nullopt;
    // A box shorter than 32 bytes gives a shorter string, and header_fields then checks that
    // length against what the version needs.
    std::string fields(static_cast<std::size_t>(std::min(mvhd->size, kMvhdFieldBytes)), '\0');
    if (!pread_exact(fd, fields.data(), fields.size(), mvhd->offset)) return std::nullopt;
    return header_fields(fields);
}

}  // namespace tolvarin::audio::mp4
