/*
 * Runs M4A bytes through the project's own MP4 parsing and hands each AAC frame to FDK, which does
 * only the AAC decoding. Its integer PCM is averaged to mono floats, passed through one resampler
 * kept for the whole track, and clamped at the end. Frames must go in track order, since both
 * decoder and resampler carry state from one to the next. A failure at any stage returns an error
 * and drops the samples gathered so far.
 */
#include "recording/fdk_reference_decode.h"

#include <fdk-aac/aacdecoder_lib.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "audio/decode/decode_m4a.h"
#include "audio/mp4/aac_config.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "audio/resample/linear_resampler.h"

namespace tolvarin::test::m4a {
namespace {

// Lets the unique_ptr release the FDK handle on each early return.
struct FdkDecoderClose {
    void operator()(AAC_DECODER_INSTANCE* decoder) const { aacDecoder_Close(decoder); }
};

AppError refused(const char* what) { return audio::decode::invalid(what); }

}  // namespace

Result<std::vector<float>> fdk_decode_mono_16k(std::string_view bytes) {
    namespace mp4 = audio::mp4;
    auto movie = mp4::parse_movie(bytes);
    if (!movie) return fail(refused("not a valid m4a file"));
    const mp4::Track* track = mp4::choose_aac_track(*movie);
    // Raw AAC frames carry neither sample rate nor channel layout, so FDK cannot be set up without
    // these config bytes.
    if (!track || !track->mp4a->es || !track->mp4a->es->decoder_specific_info) return fail(refused("no AAC track"));
    const std::string_view config = *track->mp4a->es->decoder_specific_info;
    const mp4::AacParams params = mp4::read_aac_params(config);
    if (mp4::aac_problem(params)) return fail(refused("no AAC track"));
    // Must follow the aac_problem check, because freq_index is dereferenced and used as a table
    // index. This rate only bounds the sample count.
    const std::uint32_t rate = mp4::kSamplingFrequencies[*params.freq_index];
    auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, rate));
    if (!samples) return fail(refused("not a valid m4a file"));

    std::unique_ptr<AAC_DECODER_INSTANCE, FdkDecoderClose> decoder(aacDecoder_Open(TT_MP4_RAW, 1));
    if (!decoder) return fail(refused("AAC decode failed"));
    auto* conf = reinterpret_cast<UCHAR*>(const_cast<char*>(config.data()));
    const UINT conf_size = static_cast<UINT>(config.size());
    // FDK's limiter would delay the output and change its peaks, which would spoil a
    // sample-by-sample comparison.
    if (aacDecoder_ConfigRaw(decoder.get(), &conf, &conf_size) != AAC_DEC_OK ||
        aacDecoder_SetParam(decoder.get(), AAC_PCM_LIMITER_ENABLE, 0) != AAC_DEC_OK) {
        return fail(refused("AAC decode failed"));
    }
    constexpr std::size_t kPcmValues = 16384;
    std::vector<INT_PCM> pcm(kPcmValues);
    std::vector<float> mono, out;
    // Created after the first decoded frame: with HE-AAC the output rate can be twice the config's
    // core rate, such as 48000 against 24000.
    std::optional<audio::resample::LinearResampler> resampler;
    for (const mp4::Sample& sample : *samples) {
        auto frame = mp4::sample_bytes(bytes, sample);
        if (!frame) return fail(refused("not a valid m4a file"));
        auto* next = reinterpret_cast<UCHAR*>(const_cast<char*>(frame->data()));
        UINT left = static_cast<UINT>(frame->size());
        while (left > 0) {
            UCHAR* buffer = next;
            const UINT size = left;
            // Fill lowers valid to the bytes it did not take. With 700 bytes offered and 0 left,
            // took is 700 and the loop ends.
            UINT valid = left;
            if (aacDecoder_Fill(decoder.get(), &buffer, &size, &valid) != AAC_DEC_OK) {
                return fail(refused("AAC decode failed"));
            }
            const UINT took = left - valid;
            if (took == 0) break;
            if (aacDecoder_DecodeFrame(decoder.get(), pcm.data(), static_cast<INT>(pcm.size()), 0) != AAC_DEC_OK) {
                return fail(refused("AAC decode failed"));
            }
            const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder.get());
            if (!info || info->sampleRate <= 0 || info->frameSize < 0) return fail(refused("AAC decode failed"));
            if (!resampler) {
                resampler.emplace(TRY(audio::resample::LinearResampler::create(
                    static_cast<std::uint32_t>(info->sampleRate), audio::decode::kOutputRate)));
            }
            const auto channels = static_cast<std::size_t>(std::max(info->numChannels, 1));
            const std::size_t frames = std::min(static_cast<std::size_t>(info->frameSize) * channels, kPcmValues) /
                                       channels;
            mono.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < channels; ++c) sum += static_cast<float>(pcm[f * channels + c]);
                // For stereo the divisor is 65536, so the pair 16384 and 0 becomes 0.25.
                mono[f] = sum / (32768.0f * static_cast<float>(channels));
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

}  // namespace tolvarin::test::m4a
