#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes the boxes of an M4A file with one AAC track: the file type, the
// header of the media data and the movie box that describes the samples. The
// recorder streams its samples between the media data header and the movie
// box; a piece of a recording is assembled the same way in memory.
namespace tolvarin::audio::mp4 {

inline constexpr std::string_view kMajorBrand = "M4A ";
inline constexpr std::uint32_t kMinorVersion = 512;
inline constexpr std::array<std::string_view, 3> kCompatibleBrands = {"M4A ", "mp42", "isom"};
inline constexpr std::uint32_t kTrackId = 1;
inline constexpr std::string_view kLanguage = "und";

// An edit that shows `duration` (movie time scale) of the media from
// `media_time` (track time scale) on: how an encoder's priming samples are
// hidden from players.
struct Edit {
    std::uint64_t duration = 0;
    std::uint64_t media_time = 0;
};

struct AacTrack {
    std::uint32_t movie_timescale = 1;
    std::uint32_t timescale = 0;
    // The mp4a sample description.
    std::uint16_t channel_count = 1;
    std::uint16_t sample_size = 16;
    std::uint32_t sample_rate = 0;  // 16.16 fixed point
    // The decoder configuration.
    std::uint32_t buffer_size = 0;
    std::uint32_t max_bitrate = 0;
    std::uint32_t avg_bitrate = 0;
    std::string decoder_specific_info;  // the AudioSpecificConfig
    std::uint64_t creation_time = 0;    // seconds since 1904-01-01 UTC
    std::optional<Edit> edit;
};

// The sample table of the one track, gathered sample by sample. All samples
// lie one after another in one chunk.
class SampleTableWriter {
public:
    void add(std::uint32_t size, std::uint32_t duration, bool sync);

    std::size_t count() const { return sizes_.size(); }
    std::uint64_t duration() const { return duration_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    friend std::string moov_box(const AacTrack&, const SampleTableWriter&, std::uint64_t);

    std::vector<std::uint32_t> sizes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> times_;  // run length, duration
    std::vector<std::uint32_t> sync_;  // numbers of sync samples; kept once one is not
    bool all_sync_ = true;
    std::uint64_t duration_ = 0;
    std::uint64_t bytes_ = 0;
};

std::string ftyp_box();

// The header of a media data box of `payload` bytes: 8 bytes, or 16 with a
// 64-bit size when `large` (needed past 4 GiB, and by a writer that patches
// the size in at the end, since it cannot know which form fits).
std::string mdat_header(std::uint64_t payload, bool large);
inline constexpr std::size_t kLargeMdatHeaderSize = 16;

// The movie box for the samples, which begin at `data_offset` in the file.
std::string moov_box(const AacTrack& track, const SampleTableWriter& table, std::uint64_t data_offset);

}  // namespace tolvarin::audio::mp4
