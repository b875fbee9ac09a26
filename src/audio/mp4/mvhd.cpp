#include "audio/mp4/mvhd.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "audio/mp4/box.h"
#include "audio/mp4/byte_reader.h"
#include "core/files/atomic.h"

namespace tolvarin::audio::mp4 {
namespace {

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
    const unsigned __int128 ms = static_cast<unsigned __int128>(duration) * 1000 / timescale;
    if (ms > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return MovieHeader{created, static_cast<std::uint64_t>(ms)};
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
    std::uint64_t offset = 0;
    for (int examined = 1; file_size - offset >= 8; ++examined) {
        const std::uint64_t remaining = file_size - offset;
        char head[16];
        const std::size_t head_size = remaining >= 16 ? 16 : 8;
        if (!pread_exact(fd, head, head_size, offset)) return std::nullopt;
        auto box = read_box_header(std::string_view(head, head_size), remaining);
        if (!box) return std::nullopt;

        if (box->type == fourcc("moov")) {
            const std::uint64_t content_size = box->size - box->header_size;
            if (content_size > kMaxMoovContent) return std::nullopt;
            std::string content(static_cast<std::size_t>(content_size), '\0');
            if (!pread_exact(fd, content.data(), content.size(), offset + box->header_size)) return std::nullopt;
            return mvhd_fields(content);
        }
        if (box->size == remaining || examined == kMaxTopLevelBoxes) return std::nullopt;
        offset += box->size;
    }
    return std::nullopt;
}

}  // namespace tolvarin::audio::mp4
