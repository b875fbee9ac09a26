/*
 * Builds the ftyp, the mdat header and the moov of a one-track M4A file as byte strings.
 * SampleTableWriter gathers sizes, runs of equal durations and sync sample numbers as samples are
 * added, and moov_box writes them out as the sample tables once all samples are in. BoxWriter
 * fills in a box's size when it is closed, so a box has to be closed after its last child and
 * before its parent. Descriptors carry their length in front of the body instead, so esds_body
 * builds them from the inside out.
 */
#include "audio/mp4/m4a_writer.h"

#include <limits>

#include "audio/mp4/box.h"
#include "audio/mp4/box_writer.h"

namespace tolvarin::audio::mp4 {
namespace {

// 1.0 in 16.16 fixed point.
constexpr std::uint32_t kFixedOne = 0x00010000;
constexpr std::uint8_t kMpeg4Audio = 0x40;
// Stream type 5 (audio) in the upper six bits, then an upstream bit of 0 and a reserved bit of 1,
// which makes 0x15.
constexpr std::uint8_t kAudioStream = (0x05 << 2) | 1;

bool needs_64(std::uint64_t v) { return v > std::numeric_limits<std::uint32_t>::max(); }

// "und" as three 5-bit letters.
constexpr std::uint16_t packed_language() {
    // Each letter counts from 0x60, so u, n, d are 21, 14 and 4, and the result is 21 * 1024 + 14
    // * 32 + 4 = 0x55c4.
    std::uint16_t v = 0;
    for (char c : kLanguage) v = static_cast<std::uint16_t>((v << 5) | ((c - 0x60) & 0x1f));
    return v;
}

void matrix(BoxWriter& w) {
    // The identity transform. The last value is 1.0 as well, but in 2.30 fixed point, unlike the
    // other two on the diagonal.
    const std::uint32_t m[9] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, 0x40000000};
    for (std::uint32_t v : m) w.u32(v);
}

// A time field: 32 bits in a version 0 box, 64 in a version 1 box.
void put_time(BoxWriter& w, bool wide, std::uint64_t v) {
    if (wide) w.u64(v);
    else w.u32(static_cast<std::uint32_t>(v));
}

// Creation and modification time; the file is written in one go.
void created(BoxWriter& w, bool wide, std::uint64_t time) {
    put_time(w, wide, time);
    put_time(w, wide, time);
}

// Writes the length in four bytes even when fewer would do, with the top bit set on all but the
// last to say that more follow. A body of 300 bytes gets 0x80 0x80 0x82 0x2c, as 300 = 2 * 128 +
// 44.
void descriptor(BoxWriter& w, std::uint8_t tag, std::string_view body) {
    w.u8(tag);
    const auto n = static_cast<std::uint32_t>(body.size());
    // Four 7-bit groups always fit what a sample description can hold.
    w.u8(static_cast<std::uint8_t>(0x80 | ((n >> 21) & 0x7f)));
    w.u8(static_cast<std::uint8_t>(0x80 | ((n >> 14) & 0x7f)));
    w.u8(static_cast<std::uint8_t>(0x80 | ((n >> 7) & 0x7f)));
    w.u8(static_cast<std::uint8_t>(n & 0x7f));
    w.bytes(body);
}

std::string esds_body(const AacTrack& t) {
    BoxWriter dc;
    dc.u8(kMpeg4Audio);
    dc.u8(kAudioStream);
    // Only 24 bits are written, so a buffer size has to stay below 16 MiB to come through whole.
    dc.u24(t.buffer_size);
    dc.u32(t.max_bitrate);
    dc.u32(t.avg_bitrate);
    descriptor(dc, 5, t.decoder_specific_info);

    // The stream descriptor (3) holds its id and flags, then the decoder configuration (4), which
    // already contains the decoder specific info (5), then the SL configuration (6).
    BoxWriter es;
    es.u16(kTrackId);  // ES_ID
    es.u8(0);          // no dependence, URL or OCR stream
    descriptor(es, 4, dc.take());
    descriptor(es, 6, std::string_view("\x02", 1));  // SL config: predefined for MP4

    BoxWriter out;
    descriptor(out, 3, es.take());
    return out.take();
}

void sample_description(BoxWriter& w, const AacTrack& t) {
    const auto stsd = w.begin_full(fourcc("stsd"), 0, 0);
    w.u32(1);
    const auto mp4a = w.begin(fourcc("mp4a"));
    // The fixed fields take 28 bytes, and the esds follows them as a child box. parse_mp4a steps
    // through the same layout, so a change here has to be made there too.
    w.zeros(6);
    w.u16(1);  // data reference index
    w.zeros(8);  // version, revision, vendor
    w.u16(t.channel_count);
    w.u16(t.sample_size);
    w.zeros(4);  // compression id, packet size
    w.u32(t.sample_rate);
    const auto esds = w.begin_full(fourcc("esds"), 0, 0);
    w.bytes(esds_body(t));
    w.end(esds);
    w.end(mp4a);
    w.end(stsd);
}

}  // namespace

void SampleTableWriter::add(std::uint32_t size, std::uint32_t duration, bool sync) {
    sizes_.push_back(size);
    // Equal neighbours share one run: durations 1024, 1024, 1024, 512 become {3, 1024} and {1,
    // 512}. A full run is followed by a new one, because its length is a 32-bit field.
    if (!times_.empty() && times_.back().second == duration && times_.back().first < UINT32_MAX) {
        ++times_.back().first;
    } else {
        times_.push_back({1, duration});
    }
    // Until now every sample was a sync sample and no numbers were kept, so they are filled in
    // here. If this is sample 4, `sizes_` already counts it and the loop adds 1, 2 and 3. Later
    // sync samples are added one by one below.
    if (!sync && all_sync_) {
        all_sync_ = false;
        for (std::uint32_t n = 1; n < sizes_.size(); ++n) sync_.push_back(n);
    }
    if (sync && !all_sync_) sync_.push_back(static_cast<std::uint32_t>(sizes_.size()));
    duration_ += duration;
    bytes_ += size;
}

std::string ftyp_box() {
    BoxWriter w;
    const auto box = w.begin(fourcc("ftyp"));
    w.bytes(kMajorBrand);
    w.u32(kMinorVersion);
    // The list has no count of its own; its length follows from the box size, 28 bytes with these
    // three brands.
    for (std::string_view brand : kCompatibleBrands) w.bytes(brand);
    w.end(box);
    return w.take();
}

std::string mdat_header(std::uint64_t payload, bool large) {
    BoxWriter w;
    if (large) {
        // A 32-bit size of 1 says that the real size follows the type in 64 bits. Both forms count
        // their own header, so 100 bytes of payload give 116 here and 108 in the short form.
        w.u32(1);
        w.u32(fourcc("mdat"));
        w.u64(payload + 16);
    } else {
        // Holds payloads up to 4294967287 bytes; the caller has to ask for the large form beyond
        // that.
        w.u32(static_cast<std::uint32_t>(payload + 8));
        w.u32(fourcc("mdat"));
    }
    return w.take();
}

std::string moov_box(const AacTrack& t, const SampleTableWriter& table, std::uint64_t data_offset) {
    const std::uint64_t media_duration = table.duration();
    std::uint64_t movie_duration = media_duration;
    if (t.edit) {
        // Already in the movie time scale, so it is used as it stands.
        movie_duration = t.edit->duration;
    } else if (t.timescale != 0 && t.movie_timescale != t.timescale) {
        // The product is taken in 128 bits because it can pass 64, and the division rounds down.
        // 480000 units at 48000 per second become 10000 at 1000 per second.
        movie_duration = static_cast<std::uint64_t>(static_cast<unsigned __int128>(media_duration) *
                                                    t.movie_timescale / t.timescale);
    }
    // The version of a box sets the width of its times and its duration together, so one large
    // value widens them all. The tkhd follows the movie's choice, as its duration is in the movie
    // time scale.
    const bool wide_movie = needs_64(movie_duration) || needs_64(t.creation_time);
    const bool wide_media = needs_64(media_duration) || needs_64(t.creation_time);

    BoxWriter w;
    const auto moov = w.begin(fourcc("moov"));

    const auto mvhd = w.begin_full(fourcc("mvhd"), wide_movie ? 1 : 0, 0);
    created(w, wide_movie, t.creation_time);
    w.u32(t.movie_timescale);
    put_time(w, wide_movie, movie_duration);
    w.u32(kFixedOne);  // rate
    w.u16(0x0100);     // volume
    w.zeros(10);
    matrix(w);
    w.zeros(24);
    w.u32(kTrackId + 1);  // next track id
    w.end(mvhd);

    const auto trak = w.begin(fourcc("trak"));
    const auto tkhd = w.begin_full(fourcc("tkhd"), wide_movie ? 1 : 0, 0x000003);  // enabled, in movie
    created(w, wide_movie, t.creation_time);
    w.u32(kTrackId);
    w.zeros(4);
    put_time(w, wide_movie, movie_duration);
    w.zeros(8);
    w.u16(0);  // layer
    w.u16(0);  // alternate group
    w.u16(0x0100);  // volume
    w.zeros(2);
    matrix(w);
    w.u32(0);  // width
    w.u32(0);  // height
    w.end(tkhd);

    if (t.edit) {
        const bool wide = needs_64(t.edit->duration) || needs_64(t.edit->media_time);
        const auto edts = w.begin(fourcc("edts"));
        const auto elst = w.begin_full(fourcc("elst"), wide ? 1 : 0, 0);
        w.u32(1);
        put_time(w, wide, t.edit->duration);
        put_time(w, wide, t.edit->media_time);
        w.u16(1);  // media rate
        w.u16(0);
        w.end(elst);
        w.end(edts);
    }

    const auto mdia = w.begin(fourcc("mdia"));
    const auto mdhd = w.begin_full(fourcc("mdhd"), wide_media ? 1 : 0, 0);
    created(w, wide_media, t.creation_time);
    w.u32(t.timescale);
    put_time(w, wide_media, media_duration);
    w.u16(packed_language());
    w.u16(0);
    w.end(mdhd);

    const auto hdlr = w.begin_full(fourcc("hdlr"), 0, 0);
    w.u32(0);
    w.u32(fourcc("soun"));
    w.zeros(12);
    // The length is given so that the closing zero byte of the name is written too.
    w.bytes(std::string_view("SoundHandler\0", 13));
    w.end(hdlr);

    const auto minf = w.begin(fourcc("minf"));
    const auto smhd = w.begin_full(fourcc("smhd"), 0, 0);
    w.zeros(4);
    w.end(smhd);
    const auto dinf = w.begin(fourcc("dinf"));
    const auto dref = w.begin_full(fourcc("dref"), 0, 0);
    w.u32(1);
    const auto url = w.begin_full(fourcc("url "), 0, 1);  // the data is in this file
    w.end(url);
    w.end(dref);
    w.end(dinf);

    const auto stbl = w.begin(fourcc("stbl"));
    sample_description(w, t);

    const auto stts = w.begin_full(fourcc("stts"), 0, 0);
    w.u32(static_cast<std::uint32_t>(table.times_.size()));
    for (auto [run, delta] : table.times_) {
        w.u32(run);
        w.u32(delta);
    }
    w.end(stts);

    // An init segment has no samples and so no chunk, and both stsc and stco then get zero
    // entries. Otherwise one stsc entry says that from chunk 1 on a chunk holds all samples, with
    // sample description 1.
    const bool any = table.count() > 0;
    const auto stsc = w.begin_full(fourcc("stsc"), 0, 0);
    w.u32(any ? 1 : 0);
    if (any) {
        w.u32(1);
        w.u32(static_cast<std::uint32_t>(table.count()));
        w.u32(1);
    }
    w.end(stsc);

    const auto stsz = w.begin_full(fourcc("stsz"), 0, 0);
    // A common size of 0 says that a list with one size per sample follows.
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(table.count()));
    for (std::uint32_t size : table.sizes_) w.u32(size);
    w.end(stsz);

    // The one chunk starts at the first sample, past the mdat header. Only an offset above 32 bits
    // needs the co64 form.
    const bool wide_offset = needs_64(data_offset);
    const auto stco = w.begin_full(fourcc(wide_offset ? "co64" : "stco"), 0, 0);
    w.u32(any ? 1 : 0);
    if (any) put_time(w, wide_offset, data_offset);
    w.end(stco);

    // A missing stss means that every sample is a sync sample, so it is written only when one is
    // not. With no sync sample at all the box is still written, with zero entries.
    if (!table.all_sync_) {
        const auto stss = w.begin_full(fourcc("stss"), 0, 0);
        w.u32(static_cast<std::uint32_t>(table.sync_.size()));
        for (std::uint32_t n : table.sync_) w.u32(n);
        w.end(stss);
    }

    w.end(stbl);
    w.end(minf);
    w.end(mdia);
    w.end(trak);
    w.end(moov);
    return w.take();
}

}  // namespace tolvarin::audio::mp4
