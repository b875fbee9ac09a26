/*
 * Supplies the M4A tests with sound and files, and with measurements of what decoding gives back.
 * Mono floats come from a computed sine or from espeak-ng, and become a file through the
 * recorder's encoder. The FDK route and the placeholder route collect raw frames instead and meet
 * in assemble, which lays out the container around them. Other helpers work on finished bytes:
 * they find a box, patch a number, or overwrite a frame located through the parser. Several
 * helpers report trouble as gtest failures, so they belong inside a running test.
 */
#include "recording/m4a_test_support.h"

#include <gtest/gtest.h>

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/mp4/m4a_writer.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "support/temp_dir.h"

namespace tolvarin::test::m4a {
namespace {

namespace fs = std::filesystem;
namespace mp4 = audio::mp4;

// Reads n bytes (at most 4) as a little-endian number, starting from the last byte: 0x34 0x12
// gives 0x1234. The cast to unsigned char stops bytes from 0x80 up from sign-extending into the
// higher bits. The caller must make sure that at + n lies within b.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// libavcodec reports every encoder's statistics at its default level; the
// test output keeps only its errors.
const bool kQuietLibav = [] {
    // Runs during static initialisation, so no test has to call it. The level is global to the
    // process.
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

// aacEncClose takes the address of a handle, so it cannot serve as a unique_ptr deleter directly.
// The address passed here is that of the local copy h.
struct FdkEncoderClose {
    void operator()(AACENCODER* h) const { aacEncClose(&h); }
};

// A complete file around the given samples and sample description.
std::string assemble(const mp4::AacTrack& track, const std::vector<std::string>& frames, std::uint32_t duration) {
    // Sizes are added in the order the frames are appended to the payload, so the table describes
    // one unbroken run of samples.
    mp4::SampleTableWriter table;
    std::string payload;
    for (const std::string& f : frames) {
        payload += f;
        table.add(static_cast<std::uint32_t>(f.size()), duration, true);
    }
    const std::string ftyp = mp4::ftyp_box();
    const std::string mdat = mp4::mdat_header(payload.size(), false);
    // The moov box comes last, so its size does not shift the samples: the first one sits right
    // after the ftyp box and the mdat header, at the sum of their sizes.
    return ftyp + mdat + payload + mp4::moov_box(track, table, ftyp.size() + mdat.size());
}

}  // namespace

std::vector<float> sine(std::uint32_t rate, double seconds, double freq, float amplitude) {
    // The sample count is cut to a whole number: 1.5 s at 48000 Hz gives 72000.
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    }
    return out;
}

void encode_file(const fs::path& path, std::uint32_t rate, std::span<const float> samples) {
    auto encoder = recording::encoder::LibavM4aEncoder::create(path, rate);
    // ASSERT macros need a void function and leave this function alone, so a caller keeps running
    // after a failure here.
    ASSERT_TRUE(encoder.has_value()) << encoder.error().display();
    // Blocks of the mixer's size, as a recording delivers them.
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        // The last block may be short: 1000 samples go in as 480, 480 and 40.
        auto written = (*encoder)->write(samples.subspan(at, std::min<std::size_t>(480, samples.size() - at)));
        ASSERT_TRUE(written.has_value()) << written.error().display();
    }
    auto frames = (*encoder)->finish();
    ASSERT_TRUE(frames.has_value()) << frames.error().display();
    // The input is mono, so one frame counts as one sample and the total must match exactly.
    EXPECT_EQ(*frames, samples.size());
}

std::string encode_bytes(std::uint32_t rate, std::span<const float> samples) {
    TempDir dir;
    encode_file(dir / "audio.m4a", rate, samples);
    return read_file(dir / "audio.m4a");
}

std::optional<Sound> speak(const std::string& text, const fs::path& dir) {
    const fs::path wav = dir / "speech.wav";
    const std::string command = "espeak-ng -w '" + wav.string() + "' '" + text + "' >/dev/null 2>&1";
    // The shell also gives a non-zero status when the program does not exist, so a missing
    // espeak-ng ends here too.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    const std::string bytes = read_file(wav);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Sound sound;
    std::uint32_t channels = 0, bits = 0;
    // Walks the RIFF chunks after the 12-byte file header. The condition guarantees a whole 8-byte
    // chunk header, so the subtraction below cannot wrap.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id(bytes.data() + at, 4);
        // A declared size beyond the end of the file is cut to the bytes that are there.
        const std::size_t size = std::min<std::size_t>(le(bytes, at + 4, 4), bytes.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            // Offsets count from the chunk header: the body starts at 8, with channels at 2, rate
            // at 4 and bits per sample at 14 within it.
            channels = le(bytes, at + 10, 2);
            sound.rate = le(bytes, at + 12, 4);
            bits = le(bytes, at + 22, 2);
        }
        // Channels and bits start at 0, so a data chunk is read only once a fmt chunk has
        // described it as 16-bit.
        if (id == "data" && channels >= 1 && bits == 16) {
            // Steps over whole frames and takes the first channel of each; an incomplete frame at
            // the end is dropped.
            for (std::size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels) {
                sound.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le(bytes, i, 2))) / 32768.0f);
            }
        }
        // RIFF pads chunks to an even length, so a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    if (sound.samples.empty() || sound.rate == 0) return std::nullopt;
    return sound;
}

std::vector<std::int16_t> to_pcm16(std::span<const float> samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clamping first keeps the result within 16 bits. Full scale is symmetric: 1.0 gives 32767
        // and -1.0 gives -32767.
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

std::string fdk_m4a(int aot, int signaling, std::uint32_t rate, int channels,
                    std::span<const std::int16_t> interleaved) {
    HANDLE_AACENCODER raw = nullptr;
    if (aacEncOpen(&raw, 0, static_cast<UINT>(channels)) != AACENC_OK) {
        ADD_FAILURE() << "aacEncOpen";
        return {};
    }
    // Owns the handle from here on, so the early returns below close the encoder as well.
    std::unique_ptr<AACENCODER, FdkEncoderClose> enc(raw);
    // The chain stops at the first refusal. Its last call, with null arguments, makes FDK apply
    // the settings, and must come before aacEncInfo, which reports the resulting config and frame
    // length.
    const bool ok = aacEncoder_SetParam(raw, AACENC_AOT, static_cast<UINT>(aot)) == AACENC_OK &&
                    aacEncoder_SetParam(raw, AACENC_SAMPLERATE, rate) == AACENC_OK &&
                    aacEncoder_SetParam(raw, AACENC_CHANNELMODE, channels == 1 ? MODE_1 : MODE_2) == AACENC_OK &&
                    aacEncoder_SetParam(raw, AACENC_BITRATE, aot == 2 ? 96000 : 48000) == AACENC_OK &&
                    aacEncoder_SetParam(raw, AACENC_TRANSMUX, TT_MP4_RAW) == AACENC_OK &&
                    aacEncoder_SetParam(raw, AACENC_SIGNALING_MODE, static_cast<UINT>(signaling)) == AACENC_OK &&
                    aacEncEncode(raw, nullptr, nullptr, nullptr, nullptr) == AACENC_OK;
    AACENC_InfoStruct info{};
    if (!ok || aacEncInfo(raw, &info) != AACENC_OK) {
        ADD_FAILURE() << "FDK encoder set-up";
        return {};
    }

    std::vector<std::string> frames;
    // AAC limits a frame to 6144 bits per channel, 1536 bytes for stereo, so one frame fits
    // easily.
    std::vector<UCHAR> out(8192);
    std::size_t at = 0;
    for (;;) {
        const bool flushing = at >= interleaved.size();
        void* in_ptr = const_cast<std::int16_t*>(interleaved.data() + std::min(at, interleaved.size()));
        // The buffer size is in bytes, two per value, while numInSamples below counts values
        // across both channels.
        INT in_id = IN_AUDIO_DATA, in_size = static_cast<INT>((interleaved.size() - std::min(at, interleaved.size())) * 2),
            in_el = 2;
        AACENC_BufDesc in_desc{1, &in_ptr, &in_id, &in_size, &in_el};
        void* out_ptr = out.data();
        INT out_id = OUT_BITSTREAM_DATA, out_size = static_cast<INT>(out.size()), out_el = 1;
        AACENC_BufDesc out_desc{1, &out_ptr, &out_id, &out_size, &out_el};
        AACENC_InArgs in_args{};
        // A count of -1 tells FDK that the input has ended and that it should hand out what it
        // still holds.
        in_args.numInSamples = flushing ? -1 : static_cast<INT>(interleaved.size() - at);
        AACENC_OutArgs out_args{};
        const AACENC_ERROR rc = aacEncEncode(raw, &in_desc, &out_desc, &in_args, &out_args);
        if (rc == AACENC_ENCODE_EOF) break;
        if (rc != AACENC_OK) {
            ADD_FAILURE() << "aacEncEncode " << rc;
            return {};
        }
        // The encoder may take less than it was offered, so the position moves by what it reports
        // as consumed.
        at += static_cast<std::size_t>(out_args.numInSamples);
        if (out_args.numOutBytes > 0) {
            frames.emplace_back(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out_args.numOutBytes));
        }
        if (flushing && out_args.numOutBytes == 0) break;
    }

    mp4::AacTrack track;
    track.movie_timescale = rate;
    track.timescale = rate;
    track.channel_count = static_cast<std::uint16_t>(channels);
    // The field is 16.16 fixed point: 48000 (0xBB80) becomes 0xBB800000.
    track.sample_rate = rate << 16;
    track.avg_bitrate = track.max_bitrate = aot == 2 ? 96000 : 48000;
    track.decoder_specific_info.assign(reinterpret_cast<const char*>(info.confBuf), info.confSize);
    return assemble(track, frames, info.frameLength);
}

std::string synthetic_m4a(std::size_t count, std::uint32_t timescale, std::uint32_t frame_duration,
                          std::string_view config, std::uint32_t frame_size) {
    mp4::AacTrack track;
    // With a timescale of 0 the movie still gets 1, so the zero stays confined to the track.
    track.movie_timescale = std::max<std::uint32_t>(timescale, 1);
    track.timescale = timescale;
    track.sample_rate = timescale << 16;
    track.avg_bitrate = track.max_bitrate = 64000;
    track.decoder_specific_info = std::string(config);
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < count; ++i) {
        // Each frame's bytes name its number, so a test can tell which frames a piece holds.
        std::string f(frame_size, '\0');
        // The number is big-endian: frame 258 starts with 0, 0, 1, 2. Frames under 4 bytes hold
        // only its leading bytes.
        for (std::size_t b = 0; b < std::min<std::size_t>(4, frame_size); ++b) f[b] = static_cast<char>(i >> (24 - 8 * b));
        frames.push_back(f);
    }
    return assemble(track, frames, frame_duration);
}

// Correlates the signal with a complex wave at freq. A sine of amplitude A over N samples gives
// |acc| = A*N/2 and energy = A*A*N/2, so the result is about 1 whatever its amplitude or phase.
// Empty or silent input gives 0 rather than a division by zero.
double tone_share(std::span<const float> samples, std::uint32_t rate, double freq) {
    if (samples.empty()) return 0.0;
    std::complex<double> acc = 0.0;
    double energy = 0.0;
    const double w = 2 * std::numbers::pi * freq / rate;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        acc += static_cast<double>(samples[n]) * std::polar(1.0, -w * static_cast<double>(n));
        energy += static_cast<double>(samples[n]) * samples[n];
    }
    if (energy == 0.0) return 0.0;
    return 2.0 * std::norm(acc) / (static_cast<double>(samples.size()) * energy);
}

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    double energy = 0.0;
    for (float v : samples) energy += static_cast<double>(v) * v;
    return std::sqrt(energy / static_cast<double>(samples.size()));
}

// The type follows a 4-byte size, so the box starts 4 bytes before the match. A match closer to
// the start than that has no size field and counts as not found.
std::size_t find_box(std::string_view file, std::string_view type) {
    const std::size_t at = file.find(type);
    return at == std::string_view::npos || at < 4 ? std::string_view::npos : at - 4;
}

// Writes big-endian, as MP4 stores numbers, over four bytes that must already exist; the string
// does not grow.
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t get_u32(std::string_view bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

std::string damage_frame(std::string file, std::size_t frame) {
    const auto movie = mp4::parse_movie(file);
    const mp4::Track* track = movie ? mp4::choose_aac_track(*movie) : nullptr;
    EXPECT_NE(track, nullptr);
    if (!track) return file;
    const auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, 48000));
    EXPECT_TRUE(samples && frame < samples->size());
    if (!samples || frame >= samples->size()) return file;
    const auto bytes = mp4::sample_bytes(file, (*samples)[frame]);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return file;
    // The sample is a view into file, so the pointer difference is its offset. The string must not
    // be reallocated before this.
    const auto at = static_cast<std::size_t>(bytes->data() - file.data());
    // Overwriting in place keeps the length, so the sample table and the other frames stay valid.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes->size(), '\xff');
    return file;
}

}  // namespace tolvarin::test::m4a
