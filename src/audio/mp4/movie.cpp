/*
 * Parses the moov of an unfragmented MP4 file into a Movie with its tracks, and picks the audio
 * track to use. parse_movie scans the top-level boxes, then the moov's children, and hands each
 * trak to parse_trak, which collects the sample table boxes undecoded and follows the sample
 * description down through the mp4a entry to the esds descriptors. Boxes are gathered first and
 * read afterwards, so their order inside a parent does not matter. A malformed box in the levels
 * walked here rejects the whole movie, while a track that merely lacks a needed box is left out.
 */
#include "audio/mp4/movie.h"

#include "audio/mp4/box.h"
#include "audio/mp4/byte_reader.h"

namespace tolvarin::audio::mp4 {
namespace {

// These nest: the decoder configuration lies inside the ES descriptor, and the decoder specific
// info inside the decoder configuration.
constexpr std::uint8_t kEsDescriptorTag = 3;
constexpr std::uint8_t kDecoderConfigTag = 4;
constexpr std::uint8_t kDecoderSpecificInfoTag = 5;

// An MPEG-4 descriptor: a tag, a length in up to four 7-bit groups, a body.
struct Descriptor {
    std::uint8_t tag = 0;
    std::string_view body;
};

std::optional<Descriptor> read_descriptor(ByteReader& r) {
    Descriptor d;
    d.tag = r.u8();
    std::uint32_t length = 0;
    // The top bit of a byte says that another one follows. The padded form 0x80 0x80 0x80 0x22 and
    // the single byte 0x22 both give 34. Four groups are the limit, so the length stays below
    // 2^28.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = r.u8();
        length = (length << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) break;
    }
    // A length that runs past the enclosing data fails the reader, and the check below then covers
    // tag, length and body at once.
    d.body = r.bytes(length);
    if (!r.ok()) return std::nullopt;
    return d;
}

// Skips descriptors with other tags and leaves the reader just after the match. A reader that has
// failed has nothing remaining, so earlier reads need no check before this call.
std::optional<Descriptor> find_descriptor(ByteReader& r, std::uint8_t tag) {
    while (r.remaining() > 0) {
        auto d = read_descriptor(r);
        if (!d) return std::nullopt;
        if (d->tag == tag) return d;
    }
    return std::nullopt;
}

std::optional<EsConfig> parse_esds(std::string_view content) {
    ByteReader r(content);
    r.skip(4);  // version and flags
    auto es = find_descriptor(r, kEsDescriptorTag);
    if (!es) return std::nullopt;

    ByteReader body(es->body);
    body.skip(2);  // ES_ID
    // The top three bits announce optional fields that come in this order ahead of the nested
    // descriptors. Each has to be stepped over, or the search below would take its bytes for a
    // tag.
    const std::uint8_t flags = body.u8();
    if (flags & 0x80) body.skip(2);  // depends on another stream
    if (flags & 0x40) body.skip(body.u8());  // URL
    if (flags & 0x20) body.skip(2);  // OCR stream
    auto dc = find_descriptor(body, kDecoderConfigTag);
    if (!dc) return std::nullopt;

    ByteReader cfg(dc->body);
    EsConfig out;
    out.object_type_indication = cfg.u8();
    cfg.skip(1);  // stream type
    out.buffer_size = cfg.u24();
    out.max_bitrate = cfg.u32();
    out.avg_bitrate = cfg.u32();
    if (!cfg.ok()) return std::nullopt;
    // The nested descriptors begin right after the 13 bytes of fixed fields. A configuration
    // without decoder specific info is still returned, with that field left unset, so a caller has
    // to test for it.
    if (auto dsi = find_descriptor(cfg, kDecoderSpecificInfoTag)) out.decoder_specific_info = dsi->body;
    return out;
}

std::optional<Mp4aEntry> parse_mp4a(std::string_view content) {
    ByteReader r(content);
    r.skip(8);  // reserved, data reference index
    const std::uint16_t version = r.u16();
    r.skip(6);  // revision, vendor
    Mp4aEntry entry;
    entry.channel_count = r.u16();
    entry.sample_size = r.u16();
    r.skip(4);  // compression id, packet size
    entry.sample_rate = r.u32();
    // QuickTime sound descriptions carry more fields before their boxes.
    if (version == 1) r.skip(16);
    if (version == 2) r.skip(36);
    if (!r.ok()) return std::nullopt;

    std::string_view children = r.rest();
    std::optional<std::string_view> esds = find_child(children, fourcc("esds"));
    if (!esds) {
        // QuickTime files may keep the esds one level down, inside a wave box.
        if (auto wave = find_child(children, fourcc("wave"))) esds = find_child(*wave, fourcc("esds"));
    }
    // An entry with no esds, or with one that cannot be parsed, is still returned with `es` empty.
    if (esds) entry.es = parse_esds(*esds);
    return entry;
}

// The first sample description, when it is mp4a.
std::optional<Mp4aEntry> parse_stsd(std::string_view content) {
    ByteReader r(content);
    r.skip(4);  // version and flags
    const std::uint32_t count = r.u32();
    // Further descriptions are not looked at, so the count only has to show that there is a first
    // one.
    if (!r.ok() || count == 0) return std::nullopt;
    BoxIterator entries(r.rest());
    auto first = entries.next();
    if (!first || first->type != fourcc("mp4a")) return std::nullopt;
    return parse_mp4a(first->content);
}

// Answers false when a box inside the track is malformed; a track without
// the boxes it needs comes back with `usable` false.
bool parse_trak(std::string_view content, Track& track, bool& usable) {
    usable = false;
    std::optional<std::string_view> tkhd, mdia;
    BoxIterator it(content);
    while (auto box = it.next()) {
        // If a box occurs twice, the last one is kept.
        if (box->type == fourcc("tkhd")) tkhd = box->content;
        if (box->type == fourcc("mdia")) mdia = box->content;
    }
    if (it.failed()) return false;
    if (!tkhd || !mdia) return true;

    ByteReader th(*tkhd);
    const std::uint8_t tkhd_version = th.u8();
    // Past the flags and the creation and modification times, which take 8 bytes each in version 1
    // and 4 each otherwise. With the version byte, the track id is at byte 20 or 12.
    th.skip(3 + (tkhd_version == 1 ? 16 : 8));
    track.id = th.u32();
    if (!th.ok()) return true;

    std::optional<std::string_view> mdhd, hdlr, minf;
    BoxIterator media(*mdia);
    while (auto box = media.next()) {
        if (box->type == fourcc("mdhd")) mdhd = box->content;
        if (box->type == fourcc("hdlr")) hdlr = box->content;
        if (box->type == fourcc("minf")) minf = box->content;
    }
    if (media.failed()) return false;
    if (!mdhd || !hdlr || !minf) return true;

    ByteReader mh(*mdhd);
    const std::uint8_t mdhd_version = mh.u8();
    // The mdhd starts like the tkhd, with the time scale where the track id would be.
    mh.skip(3 + (mdhd_version == 1 ? 16 : 8));
    track.timescale = mh.u32();
    ByteReader hr(*hdlr);
    hr.skip(8);  // version, flags, pre-defined
    track.handler = hr.u32();
    if (!mh.ok() || !hr.ok()) return true;

    BoxIterator info(*minf);
    std::optional<std::string_view> stbl;
    while (auto box = info.next()) {
        if (box->type == fourcc("stbl")) stbl = box->content;
    }
    if (info.failed()) return false;
    if (!stbl) return true;

    BoxIterator tables(*stbl);
    std::optional<std::string_view> stsd;
    while (auto box = tables.next()) {
        switch (box->type) {
            case fourcc("stsd"): stsd = box->content; break;
            case fourcc("stsz"): track.table.stsz = box->content; break;
            case fourcc("stts"): track.table.stts = box->content; break;
            case fourcc("stsc"): track.table.stsc = box->content; break;
            case fourcc("stss"): track.table.stss = box->content; break;
            // Both forms share one field, and `co64` records whether its offsets are 8 or 4 bytes
            // wide. The two have to be set together.
            case fourcc("stco"): track.table.chunk_offsets = box->content; track.table.co64 = false; break;
            case fourcc("co64"): track.table.chunk_offsets = box->content; track.table.co64 = true; break;
            default: break;
        }
    }
    if (tables.failed()) return false;
    if (stsd) track.mp4a = parse_stsd(*stsd);
    // Reached even when a sample table is absent or the description is not mp4a. Whoever reads the
    // tables has to test for them, and choose_aac_track passes over tracks without `mp4a`.
    usable = true;
    return true;
}

}  // namespace

std::optional<Movie> parse_movie(std::string_view file) {
    std::optional<std::string_view> moov;
    std::uint64_t media_bytes = 0;
    BoxIterator top(file);
    while (auto box = top.next()) {
        // A moof means that samples are described outside the moov, which this parser does not
        // follow.
        if (box->type == fourcc("moof")) return std::nullopt;
        if (box->type == fourcc("mdat")) media_bytes += box->content.size();
        if (box->type != fourcc("moov")) continue;
        // With two movie boxes it would be unclear which one describes the media data.
        if (moov) return std::nullopt;
        moov = box->content;
    }
    // The walk has to reach the end of the file without a malformed box, even when the moov was
    // found early.
    if (top.failed() || !moov) return std::nullopt;

    Movie movie;
    movie.media_bytes = media_bytes;
    bool have_mvhd = false;
    BoxIterator children(*moov);
    while (auto box = children.next()) {
        // Refused even when no moof is present. read_init therefore removes the mvex before it
        // calls this function.
        if (box->type == fourcc("mvex")) return std::nullopt;
        if (box->type == fourcc("mvhd")) {
            ByteReader r(box->content);
            const std::uint8_t version = r.u8();
            r.skip(3 + (version == 1 ? 16 : 8));
            // The time scale has the same place as in the mdhd, after version, flags and the two
            // times.
            movie.timescale = r.u32();
            if (!r.ok()) return std::nullopt;
            have_mvhd = true;
        }
        if (box->type == fourcc("trak")) {
            Track track;
            bool usable = false;
            if (!parse_trak(box->content, track, usable)) return std::nullopt;
            if (usable) movie.tracks.push_back(track);
        }
    }
    if (children.failed() || !have_mvhd) return std::nullopt;
    return movie;
}

const Track* choose_aac_track(const Movie& movie) {
    const Track* best = nullptr;
    for (const Track& t : movie.tracks) {
        // Any sound track with an mp4a entry qualifies; the object type in its esds is not
        // compared here.
        if (t.handler != fourcc("soun") || !t.mp4a) continue;
        // The lowest track id wins, whatever the order in the file: ids 3, 1, 2 give track 1. The
        // answer points into `movie.tracks`, so it holds only while the movie lives and its list
        // is unchanged.
        if (!best || t.id < best->id) best = &t;
    }
    return best;
}

}  // namespace tolvarin::audio::mp4
