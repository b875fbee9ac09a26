#include "audio/decode/aac_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/decode/decode_m4a.h"

namespace tolvarin::audio::decode {
namespace {

constexpr const char* kDecodeFailed = "AAC decode failed";
constexpr float kPcmMin = -1.0f;
constexpr float kPcmMax = 32767.0f / 32768.0f;

float pcm(float v) { return std::clamp(v, kPcmMin, kPcmMax); }

std::string error_text(const libav::LibAv& api, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (api.av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
    return text;
}

// Appends the channel mean of a planar float frame.
void mix_down(const AVFrame& frame, int channels, std::vector<float>& mono) {
    const auto frames = static_cast<std::size_t>(frame.nb_samples);
    const std::size_t start = mono.size();
    mono.resize(start + frames);
    float* out = mono.data() + start;
    const auto* first = reinterpret_cast<const float*>(frame.extended_data[0]);
    if (channels == 1) {
        for (std::size_t f = 0; f < frames; ++f) out[f] = pcm(first[f]);
        return;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) out[f] = pcm(first[f]);
    for (int c = 1; c < channels; ++c) {
        const auto* in = reinterpret_cast<const float*>(frame.extended_data[c]);
        for (std::size_t f = 0; f < frames; ++f) out[f] += pcm(in[f]);
    }
    for (std::size_t f = 0; f < frames; ++f) out[f] *= scale;
}

}  // namespace

AacDecoder::AacDecoder(const libav::LibAv& api, libav::CodecContext codec, libav::Frame frame, libav::Packet packet)
    : api_(&api), codec_(std::move(codec)), frame_(std::move(frame)), packet_(std::move(packet)) {}

Result<AacDecoder> AacDecoder::open(std::string_view config) {
    const libav::LibAv& api = *TRY(libav::libav());
    const AVCodec* aac = api.avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!aac) return fail(invalid(kDecodeFailed));
    libav::CodecContext codec(api.avcodec_alloc_context3(aac), libav::CodecContextFree{&api});
    libav::Frame frame(api.av_frame_alloc(), libav::FrameFree{&api});
    libav::Packet packet(api.av_packet_alloc(), libav::PacketFree{&api});
    if (!codec || !frame || !packet) return fail(invalid(kDecodeFailed));
    // The track's own AudioSpecificConfig, whole: with HE-AAC it announces
    // the SBR layer and the output rate, which a rebuilt two-byte config would
    // lose (the audio would come out at half speed). The decoder reads past
    // the end, so the copy carries libavcodec's zeroed padding.
    auto* extradata = static_cast<std::uint8_t*>(api.av_malloc(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata) return fail(invalid(kDecodeFailed));
    std::memcpy(extradata, config.data(), config.size());
    std::memset(extradata + config.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    codec->extradata = extradata;
    codec->extradata_size = static_cast<int>(config.size());
    codec->thread_count = 1;
    if (api.avcodec_open2(codec.get(), aac, nullptr) < 0) return fail(invalid(kDecodeFailed));
    return AacDecoder(api, std::move(codec), std::move(frame), std::move(packet));
}

Result<AacDecoder::Unit> AacDecoder::decode(std::string_view access_unit, std::vector<float>& mono) {
    Unit unit;
    // An empty packet would end the stream instead.
    if (access_unit.empty()) return unit;
    // A packet that does not own its bytes: libavcodec copies them, with
    // the padding it needs, before it reads them.
    api_->av_packet_unref(packet_.get());
    packet_->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(access_unit.data()));
    packet_->size = static_cast<int>(access_unit.size());
    const int sent = api_->avcodec_send_packet(codec_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    // A damaged frame is refused here or on receiving; libavcodec drops it
    // and takes the next packet as usual.
    if (sent < 0) {
        unit.refused = error_text(*api_, sent);
        return unit;
    }
    const std::size_t before = mono.size();
    for (;;) {
        const int got = api_->avcodec_receive_frame(codec_.get(), frame_.get());
        if (got == AVERROR(EAGAIN)) break;
        if (got < 0) {
            if (mono.size() == before) unit.refused = error_text(*api_, got);
            break;
        }
        const int channels = frame_->ch_layout.nb_channels;
        if (frame_->format != AV_SAMPLE_FMT_FLTP || channels < 1 || frame_->sample_rate <= 0) {
            return fail(invalid(kDecodeFailed));
        }
        mix_down(*frame_, channels, mono);
        unit.rate = static_cast<std::uint32_t>(frame_->sample_rate);
        api_->av_frame_unref(frame_.get());
    }
    return unit;
}

}  // namespace tolvarin::audio::decode
