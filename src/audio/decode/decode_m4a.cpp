#include "audio/decode/decode_m4a.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "audio/decode/aac_decoder.h"
#include "audio/mp4/aac_config.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "audio/resample/linear_resampler.h"

namespace tolvarin::audio::decode {
namespace {

constexpr const char* kNotM4a = "not a valid m4a file";
constexpr const char* kNoAacTrack = "no AAC track";

Result<std::vector<float>> decode(std::string_view bytes) {
    auto movie = mp4::parse_movie(bytes);
    if (!movie) return fail(invalid(kNotM4a));
    const mp4::Track* track = mp4::choose_aac_track(*movie);
    if (!track || !track->mp4a->es || !track->mp4a->es->decoder_specific_info) return fail(invalid(kNoAacTrack));
    const std::string_view config = *track->mp4a->es->decoder_specific_info;

    const mp4::AacParams params = mp4::read_aac_params(config);
    if (mp4::aac_problem(params)) return fail(invalid(kNoAacTrack));
    const std::uint32_t rate = mp4::kSamplingFrequencies[*params.freq_index];
    auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, rate));
    if (!samples) return fail(invalid(kNotM4a));

    AacDecoder decoder = TRY(AacDecoder::open(config));
    // Each frame goes out one frame late: a frame of silence first, and the
    // last frame decoded is held back. That is where FDK's decoder puts the
    // audio, one output frame (1024 samples, 2048 with SBR) behind
    // libavcodec's, with the same count; the times of transcripts and pieces
    // were set against it and must not move.
    std::vector<float> mono;
    std::vector<float> held;
    std::vector<float> out;
    // The decoder tells the real output rate only once it has decoded a
    // frame (implicitly signalled SBR doubles it).
    std::optional<resample::LinearResampler> resampler;

    for (const mp4::Sample& sample : *samples) {
        auto frame = mp4::sample_bytes(bytes, sample);
        if (!frame) return fail(invalid(kNotM4a));
        mono.clear();
        const std::uint32_t frame_rate = TRY(decoder.decode(*frame, mono));
        if (frame_rate == 0) continue;
        if (!resampler) {
            resampler.emplace(TRY(resample::LinearResampler::create(frame_rate, kOutputRate)));
            held.assign(mono.size(), 0.0f);
        }
        resampler->process(held, out);
        std::swap(held, mono);
    }
    if (resampler) resampler->flush(out);
    for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

}  // namespace

AppError invalid(std::string_view text) { return AppError(AppError::Kind::AudioInvalid, std::string(text)); }

Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes) {
    if (bytes.size() > kMaxInput) return fail(invalid(kNotM4a));
    // A damaged table that still passes the sample bound can ask for more
    // memory than there is; that file is as unreadable as any other.
    try {
        return decode(bytes);
    } catch (const std::bad_alloc&) {
        return fail(invalid(kNotM4a));
    }
}

}  // namespace tolvarin::audio::decode
