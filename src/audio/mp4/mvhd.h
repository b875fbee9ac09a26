#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvarin::audio::mp4 {

// What the movie header of an MP4 or M4A file tells without reading its
// samples.
struct MovieHeader {
    std::uint64_t creation_time = 0;  // as stored: seconds since 1904-01-01 UTC
    std::uint64_t duration_ms = 0;

    friend bool operator==(const MovieHeader&, const MovieHeader&) = default;
};

// Limits of the search, so a damaged or hostile file costs little to look at.
inline constexpr int kMaxTopLevelBoxes = 64;
inline constexpr int kMaxMoovChildren = 64;

// The movie header from the mvhd box of the file's top-level moov box. The
// file is opened as a regular file without following a symbolic link, and
// only box headers and the start of the mvhd box are read: the rest of the
// moov box, which grows with the length of the audio (over 1 MiB past about
// 1.7 hours), is passed over. Nothing on any failure: a missing or
// unreadable file, no moov box among the first 64 top-level boxes, no mvhd
// box among the first 64 boxes of the moov box, a damaged box.
std::optional<MovieHeader> read_mvhd(const std::filesystem::path& path);
// The same from a file already open, of `file_size` bytes; it is read with
// pread, so the descriptor's position does not move.
std::optional<MovieHeader> read_mvhd_at(int fd, std::uint64_t file_size);

// The same from the content of a moov box.
std::optional<MovieHeader> mvhd_fields(std::string_view moov_content);

}  // namespace tolvarin::audio::mp4
