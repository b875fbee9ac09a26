#include "recording/encoder/libav_m4a_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "audio/mp4/fragment_writer.h"
#include "audio/mp4/m4a_writer.h"
#include "core/files/folder_writes.h"
#include "core/text/unicode.h"
#include "recording/encoder/file_writes.h"
#include "recording/encoder/finish_fragmented.h"

namespace tolvarin::recording::encoder {
namespace {

namespace mp4 = audio::mp4;

// Seconds from 1904-01-01 (the MP4 epoch) to 1970-01-01.
constexpr std::uint64_t kMp4EpochOffset = 2082844800;

AppError failure(std::string text) { return AppError(AppError::Kind::Encoder, std::move(text)); }
AppError libav_failure(std::string_view step, int status) {
    return failure("FFmpeg " + std::string(step) + " status " + std::to_string(status));
}

// The init segment: everything a reader needs to decode the fragments that
// follow, including the AudioSpecificConfig and the priming to skip.
mp4::AacTrack describe_track(const AVCodecContext& codec, std::uint32_t sample_rate) {
    mp4::AacTrack track;
    track.movie_timescale = sample_rate;
    track.timescale = sample_rate;
    track.channel_count = 1;
    track.sample_rate = sample_rate <= 0xffff ? sample_rate << 16 : 0;
    track.max_bitrate = static_cast<std::uint32_t>(LibavM4aEncoder::kBitRate);
    track.avg_bitrate = static_cast<std::uint32_t>(LibavM4aEncoder::kBitRate);
    track.decoder_specific_info.assign(reinterpret_cast<const char*>(codec.extradata),
                                       static_cast<std::size_t>(codec.extradata_size));
    track.creation_time = static_cast<std::uint64_t>(std::time(nullptr)) + kMp4EpochOffset;
    track.edit = mp4::Edit{0, static_cast<std::uint64_t>(std::max(codec.initial_padding, 0))};
    return track;
}

}  // namespace

LibavM4aEncoder::LibavM4aEncoder(const audio::libav::LibAv& api, atomic::Folder folder, std::string name,
                                 UniqueFd fd, CodecContext codec, Frame frame, Packet packet,
                                 std::uint32_t sample_rate)
    : api_(api),
      folder_(std::move(folder)),
      name_(std::move(name)),
      fd_(std::move(fd)),
      flusher_(std::make_unique<FragmentFlusher>(fd_.get())),
      codec_(std::move(codec)),
      frame_(std::move(frame)),
      packet_(std::move(packet)),
      sample_rate_(sample_rate) {}

Result<M4aEncoderPtr> LibavM4aEncoder::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                              audio::libav::LibAvLoader& loader) {
    if (!text::is_valid_utf8(path.native())) return fail(failure("path is not valid UTF-8"));
    auto loaded = loader.get();
    if (!loaded) return fail(failure(loaded.error().text()));
    const audio::libav::LibAv& api = **loaded;

    const AVCodec* aac = api.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return fail(libav_failure("find encoder", AVERROR_ENCODER_NOT_FOUND));
    CodecContext codec(api.avcodec_alloc_context3(aac), CodecContextFree{&api});
    if (!codec) return fail(libav_failure("allocate context", AVERROR(ENOMEM)));
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = static_cast<int>(sample_rate);
    codec->time_base = AVRational{1, static_cast<int>(sample_rate)};
    api.av_channel_layout_default(&codec->ch_layout, 1);
    codec->bit_rate = kBitRate;
    codec->profile = FF_PROFILE_AAC_LOW;
    // The AudioSpecificConfig goes into the sample description, not the packets.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The default two-loop search pays off only at low bit rates; at 64 kbit/s
    // for one channel the fast search sounds as good and, on speech, costs a
    // quarter of the CPU. The recorder runs for hours beside the user's work.
    if (int rc = api.av_opt_set(codec->priv_data, "aac_coder", "fast", 0); rc < 0) {
        return fail(libav_failure("set coder", rc));
    }
    if (int rc = api.avcodec_open2(codec.get(), aac, nullptr); rc < 0) return fail(libav_failure("open encoder", rc));
    // Without its AudioSpecificConfig the file could never be decoded.
    if (codec->frame_size != kFramesPerPacket || codec->extradata_size < 2) {
        return fail(libav_failure("open encoder", AVERROR(EINVAL)));
    }

    Frame frame(api.av_frame_alloc(), FrameFree{&api});
    Packet packet(api.av_packet_alloc(), PacketFree{&api});
    if (!frame || !packet) return fail(libav_failure("allocate frame", AVERROR(ENOMEM)));
    frame->format = codec->sample_fmt;
    frame->nb_samples = codec->frame_size;
    frame->sample_rate = codec->sample_rate;
    if (int rc = api.av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout); rc < 0) {
        return fail(libav_failure("allocate frame", rc));
    }
    if (int rc = api.av_frame_get_buffer(frame.get(), 0); rc < 0) return fail(libav_failure("allocate frame", rc));

    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    auto folder = atomic::Folder::open_as_found(parent);
    if (!folder) return fail(file_failure("create", folder.error()));
    std::string name = path.filename().native();
    auto fd = atomic::create_fresh_at(*folder, name);
    if (!fd) return fail(file_failure("create", fd.error()));

    const std::string init = mp4::init_segment(describe_track(*codec, sample_rate));
    TRY(write_all_at(fd->get(), init, 0));
    TRY(sync_data(fd->get()));
    // The file's name must survive a power cut as well as its content.
    TRY(sync_dir(*folder));

    auto encoder = std::unique_ptr<LibavM4aEncoder>(
        new LibavM4aEncoder(api, *std::move(folder), std::move(name), *std::move(fd), std::move(codec),
                            std::move(frame), std::move(packet), sample_rate));
    encoder->file_end_ = init.size();
    return encoder;
}

Result<void> LibavM4aEncoder::write(std::span<const float> samples) {
    while (!samples.empty()) {
        if (filled_ == 0) {
            // The encoder may still hold a reference to the last frame's buffer.
            if (int rc = api_.av_frame_make_writable(frame_.get()); rc < 0) return fail(libav_failure("allocate frame", rc));
        }
        const auto take = std::min<std::size_t>(samples.size(), static_cast<std::size_t>(kFramesPerPacket - filled_));
        std::memcpy(reinterpret_cast<float*>(frame_->data[0]) + filled_, samples.data(), take * sizeof(float));
        filled_ += static_cast<int>(take);
        frames_written_ += take;
        samples = samples.subspan(take);
        if (filled_ == kFramesPerPacket) {
            frame_->nb_samples = kFramesPerPacket;
            TRY(encode(frame_.get()));
            filled_ = 0;
        }
    }
    return {};
}

Result<void> LibavM4aEncoder::encode(AVFrame* frame) {
    if (frame) {
        frame->pts = next_pts_;
        next_pts_ += frame->nb_samples;
    }
    if (int rc = api_.avcodec_send_frame(codec_.get(), frame); rc < 0) return fail(libav_failure("send frame", rc));
    for (;;) {
        const int rc = api_.avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return fail(libav_failure("receive packet", rc));
        pending_.append(reinterpret_cast<const char*>(packet_->data), static_cast<std::size_t>(packet_->size));
        // Every AAC-LC access unit decodes to 1024 samples; the edit list,
        // not the last packet's duration, trims the end.
        sizes_.push_back(static_cast<std::uint32_t>(packet_->size));
        durations_.push_back(kFramesPerPacket);
        api_.av_packet_unref(packet_.get());
    }
    if (sizes_.size() * kFramesPerPacket >= std::uint64_t{kFragmentSeconds} * sample_rate_) TRY(write_fragment());
    return {};
}

Result<void> LibavM4aEncoder::write_fragment() {
    if (sizes_.empty()) return {};
    std::string head = mp4::fragment_head(sequence_ + 1, fragment_time_, sizes_, durations_);
    // The samples reach the disk before the header that makes them count:
    // a fragment cut off by a crash or a power cut is one that a reader
    // drops, never one whose samples it reads as zeros.
    const std::uint64_t head_at = file_end_;
    const std::uint64_t samples_at = file_end_ + head.size();
    file_end_ = samples_at + pending_.size();
    TRY(flusher_->push(FragmentFlusher::Fragment{std::exchange(pending_, {}), samples_at, std::move(head), head_at}));
    ++sequence_;
    for (std::uint32_t d : durations_) fragment_time_ += d;
    pending_.clear();
    sizes_.clear();
    durations_.clear();
    return {};
}

Result<std::uint64_t> LibavM4aEncoder::finish() {
    if (filled_ > 0) {
        frame_->nb_samples = filled_;
        TRY(encode(frame_.get()));
        filled_ = 0;
    }
    TRY(encode(nullptr));
    TRY(write_fragment());
    TRY(flusher_->drain());
    flusher_.reset();
    if (int err = fd_.close(); err != 0) return fail(file_failure("close", err));
    // Players skip the encoder's priming samples and stop after the last
    // sample that was written.
    TRY(finish_fragmented(folder_, name_, frames_written_));
    return frames_written_;
}

}  // namespace tolvarin::recording::encoder
