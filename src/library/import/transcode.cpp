#include "library/import/transcode.h"

#include <array>
#include <cstring>
#include <span>
#include <thread>
#include <type_traits>
#include <optional>
#include <variant>
#include <vector>

#include "audio/resample/linear_resampler.h"
#include "audio/spawn_thread.h"
#include "core/sync/channel.h"
#include "audio/libav/libav_handles.h"

namespace tolvarin::import {

namespace {

using audio::resample::LinearResampler;
using audio::libav::CodecContext;
using audio::libav::Frame;
using audio::libav::Packet;

constexpr const char* kDamaged = "The file is damaged";
constexpr const char* kNotDecoded = "The audio could not be decoded";
constexpr const char* kTooLong = "Longer than 12 hours";
constexpr const char* kNoAudio = "The file has no audio in it";

constexpr std::array<std::uint32_t, 6> kKeptRates{16'000, 22'050, 24'000, 32'000, 44'100, 48'000};

template <typename T>
float sample_at(const std::uint8_t* data, std::size_t index) {
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    if constexpr (std::is_same_v<T, std::uint8_t>) return (static_cast<float>(value) - 128.0F) / 128.0F;
    else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(value) / 32768.0F;
    else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    else if constexpr (std::is_same_v<T, std::int64_t>) return static_cast<float>(static_cast<double>(value) / 9223372036854775808.0);
    else return static_cast<float>(value);
}

// Mixes one channel layout down: each output sample is the mean of the
// frame's channel values, whatever the sample format. Works straight from
// the decoder's planes, so no interleaved copy is made.
template <typename T>
void mix_down_as(const AVFrame& frame, int channels, bool planar, std::vector<float>& mono) {
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    mono.assign(n, 0.0F);
    for (int ch = 0; ch < channels; ++ch) {
        // Two loops rather than a test per sample, so that the planar one
        // (what most decoders give) is done many samples at a time.
        if (planar) {
            const std::uint8_t* plane = frame.extended_data[ch];
            for (std::size_t i = 0; i < n; ++i) mono[i] += sample_at<T>(plane, i);
        } else {
            const std::uint8_t* data = frame.extended_data[0];
            const auto step = static_cast<std::size_t>(channels);
            for (std::size_t i = 0; i < n; ++i) mono[i] += sample_at<T>(data, i * step + static_cast<std::size_t>(ch));
        }
    }
    const float scale = 1.0F / static_cast<float>(channels);
    for (float& s : mono) s *= scale;
}

Result<void> mix_down(const audio::libav::LibAv& api, const AVFrame& frame, std::vector<float>& mono) {
    const int channels = frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = api.av_sample_fmt_is_planar(format) != 0;
    switch (api.av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: mix_down_as<std::uint8_t>(frame, channels, planar, mono); break;
        case AV_SAMPLE_FMT_S16: mix_down_as<std::int16_t>(frame, channels, planar, mono); break;
        case AV_SAMPLE_FMT_S32: mix_down_as<std::int32_t>(frame, channels, planar, mono); break;
        case AV_SAMPLE_FMT_S64: mix_down_as<std::int64_t>(frame, channels, planar, mono); break;
        case AV_SAMPLE_FMT_FLT: mix_down_as<float>(frame, channels, planar, mono); break;
        case AV_SAMPLE_FMT_DBL: mix_down_as<double>(frame, channels, planar, mono); break;
        default: return std::unexpected(import_failed(kNotDecoded));
    }
    return {};
}

// The encoding side: created on the first decoded buffer, and a new
// resampler whenever the source rate changes.
class MonoSink {
public:
    MonoSink(const std::filesystem::path& destination, const recording::encoder::EncoderFactory& factory,
             std::uint64_t max_seconds)
        : destination_(destination), factory_(factory), max_seconds_(max_seconds) {}

    Result<void> write(std::uint32_t rate, std::span<const float> mono) {
        if (!encoder_) {
            out_rate_ = output_rate(rate);
            limit_ = static_cast<std::uint64_t>(out_rate_) * max_seconds_;
            resampler_.emplace(TRY(LinearResampler::create(rate, out_rate_)));
            source_rate_ = rate;
            encoder_ = TRY(factory_(destination_, out_rate_));
        } else if (rate != source_rate_) {
            TRY(flush());
            resampler_.emplace(TRY(LinearResampler::create(rate, out_rate_)));
            source_rate_ = rate;
        }
        resampled_.clear();
        resampler_->process(mono, resampled_);
        return put();
    }

    Result<std::uint64_t> finish() {
        if (!encoder_) return std::unexpected(import_failed(kNoAudio));
        TRY(flush());
        const std::uint64_t frames = TRY(encoder_->finish());
        if (frames == 0) return std::unexpected(import_failed(kNoAudio));
        return frames;
    }

private:
    Result<void> flush() {
        resampled_.clear();
        resampler_->flush(resampled_);
        return put();
    }

    Result<void> put() {
        written_ += resampled_.size();
        if (written_ > limit_) return std::unexpected(import_failed(kTooLong));
        return encoder_->write(resampled_);
    }

    const std::filesystem::path& destination_;
    const recording::encoder::EncoderFactory& factory_;
    std::uint64_t max_seconds_;
    recording::encoder::M4aEncoderPtr encoder_;
    std::optional<LinearResampler> resampler_;
    std::uint32_t source_rate_ = 0;
    std::uint32_t out_rate_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t written_ = 0;
    std::vector<float> resampled_;
};

// Decoded audio on its way from the decoding thread to the encoder: a
// mono buffer at its rate, or the end of the input with the decoder's
// answer.
struct MonoBuffer {
    std::uint32_t rate = 0;
    std::vector<float> samples;
};
using DecodeEnd = Result<void>;
using Decoded = std::variant<MonoBuffer, DecodeEnd>;

// Buffers in flight between the two threads: enough that neither waits on
// the other's small stalls, few enough to stay a few hundred kilobytes.
constexpr std::size_t kBuffersInFlight = 32;

// Takes every frame the decoder has ready and hands each on, mixed down. A
// damaged packet is skipped. False once the encoding side stopped taking.
Result<bool> drain(const audio::libav::LibAv& api, AVCodecContext* decoder, AVFrame* frame,
                   channel::Sender<Decoded>& out) {
    for (;;) {
        const int got = api.avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got == AVERROR_INVALIDDATA) continue;
        if (got < 0) return std::unexpected(import_failed(kNotDecoded));
        if (frame->nb_samples > 0 && frame->sample_rate > 0) {
            MonoBuffer buffer{static_cast<std::uint32_t>(frame->sample_rate), {}};
            TRY(mix_down(api, *frame, buffer.samples));
            if (!out.send(Decoded(std::move(buffer)))) return false;
        }
        api.av_frame_unref(frame);
    }
}

// The decoding side: reads the track's packets, decodes and mixes them
// down, and ends with its answer.
Result<void> decode_track(MediaFile& source, int track, AVCodecContext* decoder, channel::Sender<Decoded>& out) {
    const audio::libav::LibAv& api = source.api();
    AVFormatContext* format = source.format();
    Packet packet(api.av_packet_alloc(), audio::libav::PacketFree{&api});
    Frame frame(api.av_frame_alloc(), audio::libav::FrameFree{&api});
    if (!packet || !frame) return std::unexpected(import_failed(kNotDecoded));
    for (;;) {
        const int read = api.av_read_frame(format, packet.get());
        if (read == AVERROR_EOF || read == AVERROR(EAGAIN)) break;
        if (read < 0) return std::unexpected(import_failed(kDamaged));
        if (packet->stream_index != track) {
            api.av_packet_unref(packet.get());
            continue;
        }
        const int sent = api.avcodec_send_packet(decoder, packet.get());
        api.av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
            return std::unexpected(import_failed(kNotDecoded));
        }
        if (!TRY(drain(api, decoder, frame.get(), out))) return {};
    }
    if (api.avcodec_send_packet(decoder, nullptr) >= 0) TRY(drain(api, decoder, frame.get(), out));
    return {};
}

}  // namespace

std::uint32_t output_rate(std::uint32_t source_rate) {
    for (std::uint32_t kept : kKeptRates) {
        if (kept == source_rate) return kept;
    }
    return 48'000;
}

Result<std::uint64_t> transcode(MediaFile source, const std::filesystem::path& destination,
                                const recording::encoder::EncoderFactory& encoder, std::uint64_t max_seconds) {
    const audio::libav::LibAv& api = source.api();
    AVFormatContext* format = source.format();
    int track = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE && par->sample_rate > 0) {
            track = static_cast<int>(i);
            break;
        }
    }
    if (track < 0) return std::unexpected(import_failed(kNoAudioTrack));
    const AVCodecParameters* par = format->streams[track]->codecpar;
    const AVCodec* codec = accepted_codec(par->codec_id) ? api.avcodec_find_decoder(par->codec_id) : nullptr;
    CodecContext decoder(codec ? api.avcodec_alloc_context3(codec) : nullptr, audio::libav::CodecContextFree{&api});
    if (!decoder || api.avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        api.avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::unexpected(import_failed(kCannotDecode));
    }
    // Decoding and encoding run side by side: the file is imported in the
    // time of the slower of the two instead of both.
    auto [to_encoder, from_decoder] = channel::bounded<Decoded>(kBuffersInFlight);
    std::optional<std::thread> decoding =
        audio::spawn_thread([&source, track, decoder = decoder.get(), out = std::move(to_encoder)]() mutable {
            DecodeEnd end;
            try {
                end = decode_track(source, track, decoder, out);
            } catch (...) {
                end = std::unexpected(import_failed(kNotDecoded));
            }
            (void)out.send(Decoded(std::move(end)));
        });
    if (!decoding) return std::unexpected(AppError::io(audio::kSpawnFailed));

    MonoSink sink(destination, encoder, max_seconds);
    Result<std::uint64_t> answer = std::unexpected(import_failed(kNotDecoded));
    for (;;) {
        auto next = from_decoder.recv();
        if (!next) break;  // the decoding thread ended without its answer
        if (auto* end = std::get_if<DecodeEnd>(&*next)) {
            answer = *end ? sink.finish() : Result<std::uint64_t>(std::unexpected(end->error()));
            break;
        }
        const MonoBuffer& buffer = std::get<MonoBuffer>(*next);
        if (auto written = sink.write(buffer.rate, buffer.samples); !written) {
            answer = std::unexpected(written.error());
            break;
        }
    }
    // A decoder still sending finds nobody taking and stops.
    { auto done = std::move(from_decoder); }
    decoding->join();
    return answer;
}

Result<std::uint64_t> transcode(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const recording::encoder::EncoderFactory& encoder) {
    return transcode(TRY(open_format(source)), destination, encoder);
}

}  // namespace tolvarin::import
