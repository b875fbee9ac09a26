#include "audio/decode/decode_m4a.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "audio/decode/aac_decoder.h"
#include "audio/libav/libav_log.h"
#include "audio/mp4/aac_config.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "audio/resample/linear_resampler.h"

namespace tolvarin::audio::decode {
namespace {

constexpr const char* kNotM4a = "not a valid m4a file";
constexpr const char* kNoAacTrack = "no AAC track";
constexpr const char* kDecodeFailed = "AAC decode failed";
// Frames of the piece before that lead the decoder in: the first only sets
// up the overlap of the second, whose output is kept.
constexpr std::size_t kLeadInFrames = 2;

struct AacFrames {
    std::string_view config;
    std::vector<std::string_view> frames;
};

Result<AacFrames> read_frames(std::string_view bytes) {
    auto movie = mp4::parse_movie(bytes);
    if (!movie) return fail(invalid(kNotM4a));
    const mp4::Track* track = mp4::choose_aac_track(*movie);
    if (!track || !track->mp4a->es || !track->mp4a->es->decoder_specific_info) return fail(invalid(kNoAacTrack));
    AacFrames out;
    out.config = *track->mp4a->es->decoder_specific_info;

    const mp4::AacParams params = mp4::read_aac_params(out.config);
    if (mp4::aac_problem(params)) return fail(invalid(kNoAacTrack));
    const std::uint32_t rate = mp4::kSamplingFrequencies[*params.freq_index];
    auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, rate));
    if (!samples) return fail(invalid(kNotM4a));
    out.frames.reserve(samples->size());
    for (const mp4::Sample& sample : *samples) {
        auto frame = mp4::sample_bytes(bytes, sample);
        if (!frame) return fail(invalid(kNotM4a));
        out.frames.push_back(*frame);
    }
    return out;
}

// The last frames of the piece before, when it is one the decoder can take
// in the same configuration; nothing otherwise (that piece reports its own
// faults when it is decoded).
std::vector<std::string_view> lead_in(std::string_view before, std::string_view config) {
    if (before.empty()) return {};
    auto previous = read_frames(before);
    if (!previous || previous->config != config) return {};
    const std::size_t count = std::min(kLeadInFrames, previous->frames.size());
    return {previous->frames.end() - static_cast<std::ptrdiff_t>(count), previous->frames.end()};
}

// Puts each frame out one frame late: first the frame before the piece (the
// lead-in's, or silence), and the last frame decoded is held back unless the
// piece ends the recording. That is where FDK's decoder puts the audio, one
// output frame (1024 samples, 2048 with SBR) behind libavcodec's, with the
// same count; the times of transcripts and pieces were set against it and
// must not move. The frame held back is the one the next piece begins with,
// so every sample of a recording goes out once.
class LateOutput {
public:
    // The decoder tells the real output rate only once it has decoded a
    // frame (implicitly signalled SBR doubles it).
    Result<void> frame(std::vector<float>& mono, std::uint32_t rate) {
        if (!resampler_) {
            resampler_.emplace(TRY(resample::LinearResampler::create(rate, kOutputRate)));
            if (first_) {
                held_ = std::move(*first_);
            } else {
                held_.assign(mono.size(), 0.0f);
            }
        }
        resampler_->process(held_, out_);
        std::swap(held_, mono);
        return {};
    }

    void set_first(std::vector<float> frame) { first_ = std::move(frame); }

    std::vector<float> finish(bool last) {
        if (!resampler_) return {};
        if (last) resampler_->process(held_, out_);
        resampler_->flush(out_);
        for (float& v : out_) v = std::clamp(v, -1.0f, 1.0f);
        return std::move(out_);
    }

private:
    std::optional<resample::LinearResampler> resampler_;
    std::optional<std::vector<float>> first_;
    std::vector<float> held_;
    std::vector<float> out_;
};

Result<std::vector<float>> decode(std::string_view bytes, const PieceNeighbours& place) {
    const AacFrames piece = TRY(read_frames(bytes));
    AacDecoder decoder = TRY(AacDecoder::open(piece.config));
    LateOutput output;
    std::vector<float> mono;
    // The length and rate of the last frame decoded: a refused frame's
    // silence takes them, so that the times after it stay where they are.
    std::size_t frame_length = 0;
    std::uint32_t frame_rate = 0;

    const std::vector<std::string_view> lead = lead_in(place.before, piece.config);
    for (std::size_t i = 0; i < lead.size(); ++i) {
        mono.clear();
        const AacDecoder::Unit unit = TRY(decoder.decode(lead[i], mono));
        if (unit.rate == 0) continue;
        frame_length = mono.size();
        frame_rate = unit.rate;
        if (i + 1 == lead.size()) output.set_first(mono);
    }

    std::size_t decoded = 0;
    std::size_t refused = 0;
    std::size_t waiting = 0;  // refused before the frame length was known
    std::size_t first_refused = 0;
    std::string reason;
    for (std::size_t i = 0; i < piece.frames.size(); ++i) {
        mono.clear();
        const AacDecoder::Unit unit = TRY(decoder.decode(piece.frames[i], mono));
        if (!unit.refused.empty()) {
            if (refused++ == 0) {
                first_refused = i + 1;
                reason = unit.refused;
            }
            if (frame_length == 0) {
                ++waiting;
                continue;
            }
            mono.assign(frame_length, 0.0f);
            TRY(output.frame(mono, frame_rate));
            continue;
        }
        if (unit.rate == 0) continue;
        ++decoded;
        frame_length = mono.size();
        frame_rate = unit.rate;
        for (; waiting > 0; --waiting) {
            std::vector<float> silence(frame_length, 0.0f);
            TRY(output.frame(silence, frame_rate));
        }
        TRY(output.frame(mono, frame_rate));
    }
    if (refused > 0) {
        if (decoded == 0) return fail(invalid(kDecodeFailed));
        libav::report("AAC decoding: " + std::to_string(refused) + " of " + std::to_string(piece.frames.size()) +
                      " frames of a piece could not be decoded and became silence; the first was frame " +
                      std::to_string(first_refused) + ": " + reason);
    }
    return output.finish(place.last);
}

Result<std::vector<float>> decode_bounded(std::string_view bytes, const PieceNeighbours& place) {
    if (bytes.size() > kMaxInput) return fail(invalid(kNotM4a));
    // A damaged table that still passes the sample bound can ask for more
    // memory than there is; that file is as unreadable as any other.
    try {
        return decode(bytes, place);
    } catch (const std::bad_alloc&) {
        return fail(invalid(kNotM4a));
    }
}

}  // namespace

AppError invalid(std::string_view text) { return AppError(AppError::Kind::AudioInvalid, std::string(text)); }

Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes) { return decode_bounded(bytes, {}); }

Result<std::vector<float>> decode_m4a_mono_16k(std::string_view bytes, const PieceNeighbours& place) {
    return decode_bounded(bytes, place);
}

}  // namespace tolvarin::audio::decode
