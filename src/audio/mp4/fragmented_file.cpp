/*
 * Reads a fragmented M4A file from memory into a track description and a flat list of sample
 * positions. read_fragmented walks the top-level boxes once: the moov has to come before the first
 * fragment and goes through read_init, then a moof is held until the next mdat and read_fragment
 * works on the two together. The track itself is parsed by parse_movie, from a copy of the moov
 * without its mvex. A failure before the track is known gives no result, while a failure in a
 * fragment ends the walk and keeps the samples gathered so far.
 */
#include "audio/mp4/fragmented_file.h"

#include "audio/mp4/box.h"
#include "audio/mp4/box_writer.h"
#include "audio/mp4/byte_reader.h"
#include "audio/mp4/movie.h"

namespace tolvarin::audio::mp4 {
namespace {

// tfhd flags.
constexpr std::uint32_t kBaseDataOffset = 0x000001;
// Each of these adds one field to the tfhd after the track id, in this order, so the reader has to
// step over the ones it has no use for.
constexpr std::uint32_t kSampleDescriptionIndex = 0x000002;
constexpr std::uint32_t kDefaultDuration = 0x000008;
constexpr std::uint32_t kDefaultSize = 0x000010;
constexpr std::uint32_t kDefaultFlags = 0x000020;
// trun flags.
constexpr std::uint32_t kDataOffset = 0x000001;
// Adds one field ahead of the entries. The four flags below it each add 4 bytes to every sample's
// entry instead, in the order given here.
constexpr std::uint32_t kFirstSampleFlags = 0x000004;
constexpr std::uint32_t kSampleDuration = 0x000100;
constexpr std::uint32_t kSampleSize = 0x000200;
constexpr std::uint32_t kSampleFlags = 0x000400;
constexpr std::uint32_t kCompositionOffset = 0x000800;

// The distance in bytes from the start of `file` to `part`. `part` has to be a view into the same
// buffer; a view of a copied string would give a meaningless number.
std::uint64_t offset_in(std::string_view file, std::string_view part) {
    return static_cast<std::uint64_t>(part.data() - file.data());
}

// The movie box without its mvex, so the reader of ordinary files can parse
// the track.
std::string without_mvex(std::string_view moov) {
    BoxWriter w;
    // The argument is only the moov's content, while parse_movie looks for a moov among top-level
    // boxes, so the header is written anew.
    const auto box = w.begin(fourcc("moov"));
    BoxIterator it(moov);
    while (auto child = it.next()) {
        if (child->type == fourcc("mvex")) continue;
        const auto c = w.begin(child->type);
        w.bytes(child->content);
        w.end(c);
    }
    w.end(box);
    return w.take();
}

std::optional<std::uint64_t> creation_time(std::string_view moov) {
    auto mvhd = find_child(moov, fourcc("mvhd"));
    if (!mvhd) return std::nullopt;
    ByteReader r(*mvhd);
    const std::uint8_t version = r.u8();
    r.skip(3);
    // The creation time is the first field after version and flags, 64 bits wide in version 1 and
    // 32 otherwise.
    const std::uint64_t t = version == 1 ? r.u64() : r.u32();
    if (!r.ok()) return std::nullopt;
    return t;
}

// The media time of the track's first edit: the priming to skip.
std::optional<std::uint64_t> edit_media_time(std::string_view moov) {
    auto trak = find_child(moov, fourcc("trak"));
    auto edts = trak ? find_child(*trak, fourcc("edts")) : std::nullopt;
    auto elst = edts ? find_child(*edts, fourcc("elst")) : std::nullopt;
    if (!elst) return std::nullopt;
    ByteReader r(*elst);
    const std::uint8_t version = r.u8();
    r.skip(3);
    // No entries, or a box too short to hold the count, since a read that does not fit yields 0.
    if (r.u32() == 0) return std::nullopt;
    if (version == 1) {
        // Steps over the entry's duration, 8 bytes here and 4 in the other layout. An entry with
        // duration 0 and media time 2112 answers 2112.
        r.skip(8);
        const std::uint64_t t = r.u64();
        if (r.ok()) return t;
    } else {
        r.skip(4);
        const std::uint32_t t = r.u32();
        // 0xffffffff marks an empty edit, which shows no media.
        if (r.ok() && t != 0xffffffff) return t;
    }
    return std::nullopt;
}

std::optional<AacTrack> read_init(std::string_view moov) {
    // An mvex is what marks a movie as fragmented, so an ordinary file is turned away here.
    if (!find_child(moov, fourcc("mvex"))) return std::nullopt;
    const std::string plain = without_mvex(moov);
    auto movie = parse_movie(plain);
    if (!movie) return std::nullopt;
    const Track* t = choose_aac_track(*movie);
    // choose_aac_track answers only tracks that have `mp4a`, so just the parts inside it are
    // tested.
    if (!t || !t->mp4a->es || !t->mp4a->es->decoder_specific_info) return std::nullopt;
    AacTrack track;
    track.movie_timescale = movie->timescale;
    track.timescale = t->timescale;
    track.channel_count = t->mp4a->channel_count;
    track.sample_size = t->mp4a->sample_size;
    track.sample_rate = t->mp4a->sample_rate;
    track.buffer_size = t->mp4a->es->buffer_size;
    track.max_bitrate = t->mp4a->es->max_bitrate;
    track.avg_bitrate = t->mp4a->es->avg_bitrate;
    // Taken as a string of its own, since `plain` and the movie parsed from it end with this call.
    track.decoder_specific_info = std::string(*t->mp4a->es->decoder_specific_info);
    track.creation_time = creation_time(moov).value_or(0);
    if (auto priming = edit_media_time(moov)) track.edit = Edit{0, *priming};
    return track;
}

// The samples of one fragment, whose media data is `mdat`; nothing when the
// fragment is malformed or its samples do not lie inside that media data.
std::optional<std::vector<FragmentSample>> read_fragment(std::string_view file, std::string_view moof_box,
                                                        std::string_view moof, std::string_view mdat) {
    auto traf = find_child(moof, fourcc("traf"));
    auto tfhd = traf ? find_child(*traf, fourcc("tfhd")) : std::nullopt;
    auto trun = traf ? find_child(*traf, fourcc("trun")) : std::nullopt;
    if (!tfhd || !trun) return std::nullopt;

    ByteReader h(*tfhd);
    const std::uint32_t tf_flags = h.u32() & 0xffffff;
    h.skip(4);  // track id: the file has one track
    // Unless the tfhd names a base, positions count from the first byte of the moof's header,
    // which is why the whole box is passed beside its content.
    std::uint64_t base = offset_in(file, moof_box);
    if (tf_flags & kBaseDataOffset) base = h.u64();
    if (tf_flags & kSampleDescriptionIndex) h.skip(4);
    std::uint32_t default_duration = 0;
    std::uint32_t default_size = 0;
    if (tf_flags & kDefaultDuration) default_duration = h.u32();
    if (tf_flags & kDefaultSize) default_size = h.u32();
    if (tf_flags & kDefaultFlags) h.skip(4);
    if (!h.ok()) return std::nullopt;

    ByteReader r(*trun);
    const std::uint32_t flags = r.u32() & 0xffffff;
    const std::uint32_t count = r.u32();
    std::int64_t data_offset = 0;
    // Signed, since it may point back from the base. For a moof at 1000 that is 104 bytes long, an
    // offset of 112 gives 1112, the first byte after an 8-byte mdat header.
    if (flags & kDataOffset) data_offset = static_cast<std::int32_t>(r.u32());
    if (flags & kFirstSampleFlags) r.skip(4);
    // Checked before anything is allocated for them, so a damaged count
    // cannot ask for billions of samples.
    std::uint64_t entry_size = 0;
    for (std::uint32_t f : {kSampleDuration, kSampleSize, kSampleFlags, kCompositionOffset}) {
        if (flags & f) entry_size += 4;
    }
    if (!r.ok()) return std::nullopt;
    // Three samples with duration and size need 3 * 8 = 24 bytes of entries. Without entries
    // nothing in the trun backs the count, so it is held to one sample per byte of media data. The
    // product is taken in 64 bits and cannot wrap.
    if (entry_size > 0 ? count * entry_size > r.remaining() : count > mdat.size()) return std::nullopt;

    const std::uint64_t mdat_start = offset_in(file, mdat);
    const std::uint64_t mdat_end = mdat_start + mdat.size();
    std::uint64_t at = static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + data_offset);
    std::vector<FragmentSample> samples;
    samples.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        FragmentSample s;
        // A value in the trun wins over the tfhd default, which is 0 when the tfhd names none.
        s.duration = (flags & kSampleDuration) ? r.u32() : default_duration;
        s.size = (flags & kSampleSize) ? r.u32() : default_size;
        if (flags & kSampleFlags) r.skip(4);
        if (flags & kCompositionOffset) r.skip(4);
        if (!r.ok()) return std::nullopt;
        s.offset = at;
        if (at < mdat_start || s.size > mdat_end - at) return std::nullopt;
        // Samples lie back to back, so the next one starts where this one ends.
        at += s.size;
        samples.push_back(s);
    }
    return samples;
}

}  // namespace

std::optional<FragmentedFile> read_fragmented(std::string_view file) {
    BoxIterator top(file);
    std::optional<FragmentedFile> out;
    // A moof waiting for its media data: the box with its header, and its content.
    std::optional<std::pair<std::string_view, std::string_view>> moof;
    std::string_view rest = file;
    while (auto box = top.next()) {
        // The whole box, header included, for offsets that count from it.
        const std::uint64_t box_end = offset_in(file, box->content) + box->content.size();
        // `rest` begins at the current box because boxes follow each other without gaps. It has to
        // move on for skipped boxes too, or the next `whole` would start too early.
        const std::string_view whole = rest.substr(0, box_end - offset_in(file, rest));
        rest = file.substr(box_end);
        if (!out) {
            // A fragment cannot be read before its track is known. Other boxes ahead of the moov,
            // such as the ftyp, are passed over.
            if (box->type == fourcc("moof") || box->type == fourcc("mdat")) return std::nullopt;
            if (box->type != fourcc("moov")) continue;
            auto track = read_init(box->content);
            if (!track) return std::nullopt;
            out.emplace();
            out->track = std::move(*track);
            continue;
        }
        if (box->type == fourcc("moof")) {
            // A second moof before any mdat replaces the first, whose samples are then left out.
            moof = {whole, box->content};
        } else if (box->type == fourcc("mdat") && moof) {
            auto samples = read_fragment(file, moof->first, moof->second, box->content);
            // Earlier fragments are kept. An mdat cut off by the end of the file does not get this
            // far: the iterator stops at it, and the waiting moof is dropped.
            if (!samples) break;
            out->samples.insert(out->samples.end(), samples->begin(), samples->end());
            ++out->fragments;
            moof.reset();
        }
    }
    return out;
}

}  // namespace tolvarin::audio::mp4
