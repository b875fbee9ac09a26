#include "audio/chunk/split_m4a.h"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "audio/mp4/aac_config.h"
#include "audio/mp4/m4a_writer.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "core/files/atomic.h"

namespace tolvarin::audio::chunk {
namespace {

AppError audio_invalid(std::string_view text) { return AppError(AppError::Kind::AudioInvalid, std::string(text)); }

Result<std::string> read_whole(const std::filesystem::path& path) {
    auto bytes = atomic::read_regular_under(path, atomic::kAudioCap, std::nullopt);
    if (bytes) return bytes;
    const AppError& e = bytes.error();
    if (e.kind() == AppError::Kind::Io &&
        (e.text() == atomic::kNotRegular || e.text() == atomic::kTooLarge || e.text() == atomic::kSymlink)) {
        return fail(audio_invalid("unsupported file"));
    }
    return fail(e);
}

// A time in the track's time scale as milliseconds, rounded down.
std::uint64_t to_ms(std::uint64_t time, std::uint32_t timescale) {
    const unsigned __int128 ms = static_cast<unsigned __int128>(time) * 1000 / timescale;
    return ms > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(ms);
}

// From the start of the first frame to the end of the last.
std::uint64_t span_ms(std::span<const mp4::Sample> frames, std::uint32_t timescale) {
    const mp4::Sample& last = frames.back();
    return to_ms(last.start + last.duration - frames.front().start, timescale);
}

// A piece carries the source track's time scale and sample description; the
// decoder configuration is copied byte for byte, so profiles that signal more
// than the first two bytes of it (HE-AAC) decode the same from a piece.
mp4::AacTrack piece_track(const mp4::Track& source, const mp4::Mp4aEntry& mp4a, const mp4::EsConfig& es) {
    mp4::AacTrack t;
    t.movie_timescale = std::max<std::uint32_t>(source.timescale, 1);
    t.timescale = source.timescale;
    t.channel_count = mp4a.channel_count;
    t.sample_size = mp4a.sample_size;
    t.sample_rate = mp4a.sample_rate;
    t.buffer_size = es.buffer_size;
    t.max_bitrate = es.max_bitrate;
    t.avg_bitrate = es.avg_bitrate;
    t.decoder_specific_info = std::string(*es.decoder_specific_info);
    return t;
}

AudioChunk write_piece(std::string_view file, const mp4::AacTrack& track, std::span<const mp4::Sample> frames,
                       std::size_t index, std::uint32_t timescale) {
    mp4::SampleTableWriter table;
    std::uint64_t payload = 0;
    for (const mp4::Sample& s : frames) payload += s.size;

    const std::string ftyp = mp4::ftyp_box();
    const bool large = payload + 8 > std::numeric_limits<std::uint32_t>::max();
    const std::string mdat = mp4::mdat_header(payload, large);

    AudioChunk chunk;
    chunk.bytes.reserve(ftyp.size() + mdat.size() + payload + 64 + 4 * frames.size());
    chunk.bytes.append(ftyp).append(mdat);
    for (const mp4::Sample& s : frames) {
        // Checked when the sample was read.
        chunk.bytes.append(*mp4::sample_bytes(file, s));
        table.add(s.size, s.duration, s.sync);
    }
    chunk.bytes.append(mp4::moov_box(track, table, ftyp.size() + mdat.size()));

    chunk.index = index;
    chunk.start_ms = to_ms(frames.front().start, timescale);
    chunk.duration_ms = span_ms(frames, timescale);
    return chunk;
}

Result<std::vector<AudioChunk>> split(const std::filesystem::path& path, std::uint64_t max_chunk_ms,
                                      std::vector<std::uint64_t> cuts) {
    std::erase(cuts, 0);
    std::ranges::sort(cuts);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const std::string bytes = TRY(read_whole(path));

    auto movie = mp4::parse_movie(bytes);
    if (!movie) return fail(audio_invalid("not a valid m4a file"));
    const mp4::Track* track = mp4::choose_aac_track(*movie);
    if (!track) return fail(audio_invalid("no AAC track"));

    const mp4::Mp4aEntry& mp4a = *track->mp4a;
    const bool has_config = mp4a.es && mp4a.es->decoder_specific_info;
    const mp4::AacParams params =
        has_config ? mp4::read_aac_params(*mp4a.es->decoder_specific_info) : mp4::AacParams{};
    if (auto problem = mp4::aac_problem(params)) {
        switch (*problem) {
            case mp4::AacProblem::Profile: return fail(audio_invalid("unreadable AAC profile"));
            case mp4::AacProblem::SampleRate: return fail(audio_invalid("unreadable sample rate"));
            case mp4::AacProblem::ChannelLayout: return fail(audio_invalid("unreadable channel layout"));
        }
    }
    const std::uint32_t timescale = std::max<std::uint32_t>(track->timescale, 1);

    const std::uint32_t rate = mp4::kSamplingFrequencies[*params.freq_index];
    auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, rate));
    if (!samples) return fail(audio_invalid("unreadable samples"));
    if (samples->empty()) return fail(invalid());

    const mp4::AacTrack piece = piece_track(*track, mp4a, *mp4a.es);
    const std::uint64_t length = std::max<std::uint64_t>(max_chunk_ms, 1);

    // Each piece as the number of the sample it begins with. They are written
    // only once all are known, since the last one may still join the one
    // before it.
    std::vector<std::size_t> starts;
    std::pair<std::size_t, std::uint64_t> key{0, 0};
    for (std::size_t i = 0; i < samples->size(); ++i) {
        const mp4::Sample& s = (*samples)[i];
        if (!s.placed) return fail(audio_invalid("missing sample"));
        if (!mp4::sample_bytes(bytes, s)) return fail(audio_invalid("unreadable sample"));

        const std::uint64_t t = to_ms(s.start, timescale);
        const auto after = std::ranges::upper_bound(cuts, t);
        const auto segment = static_cast<std::size_t>(after - cuts.begin());
        const std::uint64_t base = segment == 0 ? 0 : *(after - 1);
        const std::pair<std::size_t, std::uint64_t> here{segment, (t - base) / length};
        if (starts.empty() || here != key) {
            starts.push_back(i);
            key = here;
        }
    }

    const std::span<const mp4::Sample> all(*samples);
    // A recording that ends just past a boundary would end in a piece of a
    // frame or two, which a cloud service refuses as too short, failing the
    // whole transcription.
    if (starts.size() > 1 && span_ms(all.subspan(starts.back()), timescale) < kMinLastPieceMs) starts.pop_back();

    std::vector<AudioChunk> chunks;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        chunks.push_back(write_piece(bytes, piece, all.subspan(starts[k], end - starts[k]), k, timescale));
    }
    return chunks;
}

}  // namespace

AppError invalid() { return audio_invalid("no samples"); }

Result<std::vector<AudioChunk>> split_m4a_at(const std::filesystem::path& path, std::uint64_t max_chunk_ms,
                                             std::vector<std::uint64_t> cut_points) {
    // The sample tables are bounded before we allocate for them, yet a file
    // near the size cap is held whole beside its pieces. When memory runs out
    // the file cannot be read here, and that is what the caller is told.
    try {
        return split(path, max_chunk_ms, std::move(cut_points));
    } catch (const std::bad_alloc&) {
        return fail(audio_invalid("not a valid m4a file"));
    }
}

}  // namespace tolvarin::audio::chunk
