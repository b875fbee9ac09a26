#include "audio/decode/decode_m4a.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "audio/decode/fdk_decoder.h"
#include "audio/mp4/aac_config.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "audio/resample/linear_resampler.h"

namespace tolvarin::audio::decode {
namespace {

constexpr std::size_t kPcmBufferSize = 16384;
constexpr const char* kNotM4a = "not a valid m4a file";
constexpr const char* kNoAacTrack = "no AAC track";
constexpr const char* kDecodeFailed = "AAC decode failed";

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

    // The track's own AudioSpecificConfig, whole: with HE-AAC it announces
    // the SBR layer and the output rate, which a rebuilt two-byte config would
    // lose (the audio would come out at half speed).
    FdkDecoder decoder(aacDecoder_Open(TT_MP4_RAW, 1));
    if (!decoder) return fail(invalid(kDecodeFailed));
    {
        auto* conf = reinterpret_cast<UCHAR*>(const_cast<char*>(config.data()));
        const UINT conf_size = static_cast<UINT>(config.size());
        if (aacDecoder_ConfigRaw(decoder.get(), &conf, &conf_size) != AAC_DEC_OK) return fail(invalid(kDecodeFailed));
    }

    // FDK's output limiter would delay and reshape the signal and costs a
    // tenth of the decoding time; overshoot is clamped below instead.
    if (aacDecoder_SetParam(decoder.get(), AAC_PCM_LIMITER_ENABLE, 0) != AAC_DEC_OK) {
        return fail(invalid(kDecodeFailed));
    }
    std::vector<INT_PCM> pcm(kPcmBufferSize);
    std::vector<float> mono;
    std::vector<float> out;
    // The decoder tells the real output rate only once it has decoded a
    // frame (implicitly signalled SBR doubles it).
    std::optional<resample::LinearResampler> resampler;

    for (const mp4::Sample& sample : *samples) {
        auto frame = mp4::sample_bytes(bytes, sample);
        if (!frame) return fail(invalid(kNotM4a));
        auto* next = reinterpret_cast<UCHAR*>(const_cast<char*>(frame->data()));
        UINT left = static_cast<UINT>(frame->size());
        while (left > 0) {
            UCHAR* buffer = next;
            const UINT size = left;
            UINT valid = left;
            if (aacDecoder_Fill(decoder.get(), &buffer, &size, &valid) != AAC_DEC_OK) {
                return fail(invalid(kDecodeFailed));
            }
            const UINT took = left - valid;
            if (took == 0) break;
            if (aacDecoder_DecodeFrame(decoder.get(), pcm.data(), static_cast<INT>(pcm.size()), 0) != AAC_DEC_OK) {
                return fail(invalid(kDecodeFailed));
            }
            const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder.get());
            if (!info || info->sampleRate <= 0 || info->frameSize < 0) return fail(invalid(kDecodeFailed));
            if (!resampler) {
                resampler.emplace(TRY(resample::LinearResampler::create(static_cast<std::uint32_t>(info->sampleRate),
                                                                        kOutputRate)));
            }
            // The frame size counts samples per channel.
            const std::size_t channels = static_cast<std::size_t>(std::max(info->numChannels, 1));
            const std::size_t values =
                std::min(static_cast<std::size_t>(info->frameSize) * channels, kPcmBufferSize);
            const std::size_t frames = values / channels;
            mono.resize(frames);
            const float scale = 1.0f / (32768.0f * static_cast<float>(channels));
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < channels; ++c) sum += static_cast<float>(pcm[f * channels + c]);
                mono[f] = sum * scale;
            }
            resampler->process(mono, out);
            next += took;
            left -= took;
        }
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
