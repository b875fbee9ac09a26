/*
 * Expands a track's compact sample tables into one Sample per access unit. read_samples fixes the
 * order: read_sizes checks the count against the limit and creates the vector, then the other
 * readers fill in times, places and sync flags. Places must follow sizes, because a sample's
 * offset is the chunk's offset plus the sizes before it. sample_bytes later cuts a sample out of
 * the file's bytes.
 */
#include "audio/mp4/sample_table.h"

#include <algorithm>
#include <limits>

#include "audio/mp4/byte_reader.h"

namespace tolvarin::audio::mp4 {
namespace {

// Clamps at the maximum, since a wrapped sum would come out as a small, plausible offset or time.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A full box's entry table: version and flags, then a 32-bit entry count,
// then `count` entries of `entry_size` bytes that must all be present.
std::optional<ByteReader> entries(std::string_view content, std::size_t entry_size, std::uint32_t& count) {
    ByteReader r(content);
    r.skip(4);
    count = r.u32();
    // Dividing avoids a product that could overflow: 20 bytes left hold two 8-byte entries, so a
    // count of 3 is refused.
    if (!r.ok() || r.remaining() / entry_size < count) return std::nullopt;
    return r;
}

bool read_sizes(std::string_view stsz, const SampleLimit& limit, std::vector<Sample>& samples) {
    ByteReader r(stsz);
    r.skip(4);
    const std::uint32_t uniform = r.u32();
    const std::uint32_t count = r.u32();
    if (!r.ok() || count > limit.count) return false;
    if (uniform != 0) {
        // Uniform sizes have no table to back the count, so the media data bounds it: 1000 bytes
        // at 300 each allow 3 samples.
        if (count > limit.media_bytes / uniform) return false;
        samples.assign(count, Sample{});
        for (Sample& s : samples) s.size = uniform;
        return true;
    }
    if (r.remaining() / 4 < count) return false;
    samples.assign(count, Sample{});
    for (Sample& s : samples) s.size = r.u32();
    return true;
}

// Expands runs of equal durations: the entries (2, 1024) and (1, 512) give starts 0, 1024 and
// 2048. Entries beyond the last sample are ignored, but running out of entries early fails.
bool read_times(std::string_view stts, std::vector<Sample>& samples) {
    std::uint32_t count = 0;
    auto r = entries(stts, 8, count);
    if (!r) return false;
    std::size_t i = 0;
    std::uint64_t time = 0;
    for (std::uint32_t e = 0; e < count && i < samples.size(); ++e) {
        const std::uint32_t run = r->u32();
        const std::uint32_t delta = r->u32();
        for (std::uint32_t k = 0; k < run && i < samples.size(); ++k, ++i) {
            samples[i].start = time;
            samples[i].duration = delta;
            time = saturating_add(time, delta);
        }
    }
    return i == samples.size();
}

bool read_places(std::string_view stsc, std::string_view offsets, bool co64, std::vector<Sample>& samples) {
    std::uint32_t chunk_count = 0;
    auto chunks = entries(offsets, co64 ? 8 : 4, chunk_count);
    std::uint32_t run_count = 0;
    auto runs = entries(stsc, 12, run_count);
    if (!chunks || !runs) return false;

    std::vector<std::uint64_t> chunk_offsets(chunk_count);
    for (auto& o : chunk_offsets) o = co64 ? chunks->u64() : chunks->u32();

    struct Run {
        std::uint32_t first_chunk;
        std::uint32_t samples_per_chunk;
    };
    std::vector<Run> table(run_count);
    for (std::uint32_t i = 0; i < run_count; ++i) {
        table[i].first_chunk = runs->u32();
        table[i].samples_per_chunk = runs->u32();
        runs->skip(4);  // sample description index
        // Chunk numbers start at 1 and must rise strictly. The loop below relies on this when it
        // subtracts 1 to index chunk_offsets and to find the end of a run.
        if (table[i].first_chunk == 0 || (i > 0 && table[i].first_chunk <= table[i - 1].first_chunk)) return false;
    }

    std::size_t next = 0;
    for (std::uint32_t i = 0; i < run_count && next < samples.size(); ++i) {
        // A run lasts until the chunk before the next run's first, and the last run to the final
        // chunk. With first chunks 1 and 4 among 5 chunks, the runs cover 1 to 3 and 4 to 5.
        const std::uint64_t last_chunk = i + 1 < run_count ? table[i + 1].first_chunk - 1 : chunk_count;
        for (std::uint64_t c = table[i].first_chunk; c <= last_chunk && c <= chunk_count && next < samples.size(); ++c) {
            std::uint64_t offset = chunk_offsets[c - 1];
            for (std::uint32_t k = 0; k < table[i].samples_per_chunk && next < samples.size(); ++k, ++next) {
                samples[next].offset = offset;
                samples[next].placed = true;
                offset = saturating_add(offset, samples[next].size);
            }
        }
    }
    return true;
}

// Samples start out as sync, which is what holds when a track has no stss. When there is one, all
// flags are cleared and only the listed samples, numbered from 1, are set again; numbers out of
// range are ignored.
bool read_sync(std::string_view stss, std::vector<Sample>& samples) {
    std::uint32_t count = 0;
    auto r = entries(stss, 4, count);
    if (!r) return false;
    for (Sample& s : samples) s.sync = false;
    for (std::uint32_t e = 0; e < count; ++e) {
        const std::uint32_t number = r->u32();
        if (number >= 1 && number <= samples.size()) samples[number - 1].sync = true;
    }
    return true;
}

}  // namespace

SampleLimit aac_sample_limit(std::uint64_t media_bytes, std::uint32_t sample_rate) {
    // At 48000 Hz this is 86400 * 48000 / 480 = 8640000 frames. A rate of 0 gives a limit of 0,
    // which admits only an empty track.
    const std::uint64_t longest = kMaxTrackSeconds * sample_rate / kMinAacFrameSamples;
    return {media_bytes, std::min(media_bytes / kMinAacFrameBytes, longest)};
}

std::optional<std::vector<Sample>> read_samples(const SampleTableBoxes& table, const SampleLimit& limit) {
    if (!table.stsz || !table.stts || !table.stsc || !table.chunk_offsets) return std::nullopt;
    std::vector<Sample> samples;
    if (!read_sizes(*table.stsz, limit, samples)) return std::nullopt;
    if (!read_times(*table.stts, samples)) return std::nullopt;
    if (!read_places(*table.stsc, *table.chunk_offsets, table.co64, samples)) return std::nullopt;
    if (table.stss && !read_sync(*table.stss, samples)) return std::nullopt;
    return samples;
}

std::optional<std::string_view> sample_bytes(std::string_view file, const Sample& s) {
    // The offset is checked first so that the subtraction cannot wrap. An unplaced sample still
    // has offset 0 and would otherwise yield bytes from the start of the file.
    if (!s.placed || s.offset > file.size() || s.size > file.size() - s.offset) return std::nullopt;
    return file.substr(static_cast<std::size_t>(s.offset), s.size);
}

}  // namespace tolvarin::audio::mp4
