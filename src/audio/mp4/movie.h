#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The parts of an MP4 file's movie box that the audio code reads. Every view
// points into the bytes the movie was parsed from, which must outlive it.
namespace tolvarin::audio::mp4 {

// The decoder configuration of an MPEG-4 elementary stream (the esds box).
struct EsConfig {
    std::uint8_t object_type_indication = 0;
    std::uint32_t buffer_size = 0;
    std::uint32_t max_bitrate = 0;
    std::uint32_t avg_bitrate = 0;
    // The AudioSpecificConfig of an AAC stream.
    std::optional<std::string_view> decoder_specific_info;
};

// An "mp4a" sample description.
struct Mp4aEntry {
    std::uint16_t channel_count = 0;
    std::uint16_t sample_size = 0;
    std::uint32_t sample_rate = 0;  // 16.16 fixed point, as stored
    std::optional<EsConfig> es;     // nothing when the esds is missing or unreadable
};

// The sample table boxes of a track, read only when the track is used.
struct SampleTableBoxes {
    std::optional<std::string_view> stsz, stts, stsc, chunk_offsets, stss;
    bool co64 = false;
};

struct Track {
    std::uint32_t id = 0;
    std::uint32_t handler = 0;  // "soun", "vide", ...
    std::uint32_t timescale = 0;
    std::optional<Mp4aEntry> mp4a;  // when the first sample description is mp4a
    SampleTableBoxes table;
};

struct Movie {
    std::uint32_t timescale = 0;
    std::vector<Track> tracks;  // the usable ones, in file order
    std::uint64_t media_bytes = 0;  // the payload of the top-level mdat boxes
};

// Parses the box tree of a whole file. Nothing when the top-level boxes or
// the movie box are malformed, when there is no movie box or more than one,
// or when the file is fragmented (its samples would live outside the movie
// box, which nothing here reads). A track that lacks one of the boxes read
// here is left out rather than failing the file.
std::optional<Movie> parse_movie(std::string_view file);

// The AAC audio track (handler "soun", sample description "mp4a") with the
// lowest track id; tracks of any other kind are passed over.
const Track* choose_aac_track(const Movie& movie);

}  // namespace tolvarin::audio::mp4
