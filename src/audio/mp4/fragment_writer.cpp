#include "audio/mp4/fragment_writer.h"

#include <cstddef>

#include "audio/mp4/box.h"
#include "audio/mp4/box_writer.h"

namespace tolvarin::audio::mp4 {
namespace {

// tfhd: the data offsets of a fragment count from its own moof.
constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;
// trun: a data offset, then each sample's duration and size.
constexpr std::uint32_t kTrunFlags = 0x000001 | 0x000100 | 0x000200;
// The moof's size up to its trun entries, fixed for one track.
constexpr std::size_t kMoofFixed = 8 + 16 + 8 + 16 + 20 + 20;

std::string mvex_box() {
    BoxWriter w;
    const auto mvex = w.begin(fourcc("mvex"));
    const auto trex = w.begin_full(fourcc("trex"), 0, 0);
    w.u32(kTrackId);
    w.u32(1);  // sample description index
    w.u32(0);  // default duration: every fragment names its own
    w.u32(0);  // default size
    w.u32(0);  // default flags
    w.end(trex);
    w.end(mvex);
    return w.take();
}

}  // namespace

std::string init_segment(const AacTrack& track) {
    std::string moov = moov_box(track, SampleTableWriter{}, 0);
    moov += mvex_box();
    const auto size = static_cast<std::uint32_t>(moov.size());
    for (int i = 0; i < 4; ++i) moov[static_cast<std::size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    return ftyp_box() + moov;
}

std::string fragment_head(std::uint32_t sequence, std::uint64_t base_time, std::span<const std::uint32_t> sizes,
                          std::span<const std::uint32_t> durations) {
    std::uint64_t payload = 0;
    for (std::uint32_t s : sizes) payload += s;
    const std::size_t moof_size = kMoofFixed + 8 * sizes.size();

    BoxWriter w;
    const auto moof = w.begin(fourcc("moof"));
    const auto mfhd = w.begin_full(fourcc("mfhd"), 0, 0);
    w.u32(sequence);
    w.end(mfhd);
    const auto traf = w.begin(fourcc("traf"));
    const auto tfhd = w.begin_full(fourcc("tfhd"), 0, kDefaultBaseIsMoof);
    w.u32(kTrackId);
    w.end(tfhd);
    const auto tfdt = w.begin_full(fourcc("tfdt"), 1, 0);
    w.u64(base_time);
    w.end(tfdt);
    const auto trun = w.begin_full(fourcc("trun"), 0, kTrunFlags);
    w.u32(static_cast<std::uint32_t>(sizes.size()));
    w.u32(static_cast<std::uint32_t>(moof_size + 8));  // past the media data's 8-byte header
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        w.u32(durations[i]);
        w.u32(sizes[i]);
    }
    w.end(trun);
    w.end(traf);
    w.end(moof);
    w.bytes(mdat_header(payload, false));
    return w.take();
}

}  // namespace tolvarin::audio::mp4
