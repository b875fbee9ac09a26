#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/mp4/m4a_writer.h"
#include "core/files/unique_fd.h"
#include "recording/encoder/libav_handles.h"
#include "recording/encoder/m4a_encoder.h"

namespace tolvarin::recording::encoder {

// AAC-LC, mono, at the source's rate, 1024 frames per packet, 64 kbit/s,
// encoded by libavcodec's own AAC encoder into an M4A file. The packets are
// streamed into the file's media data as they come; the movie box follows
// when the encoder is finished.
class LibavM4aEncoder final : public M4aEncoder {
public:
    static constexpr std::int64_t kBitRate = 64000;
    static constexpr int kFramesPerPacket = 1024;

    // Creates (or replaces) the file at `path`. Failures are Encoder errors:
    // "path is not valid UTF-8", "FFmpeg {step} status {status}" for a step
    // of libavcodec, "file {step} status {errno}" for one of the file.
    static Result<M4aEncoderPtr> create(const std::filesystem::path& path, std::uint32_t sample_rate);

    Result<void> write(std::span<const float> samples) override;
    Result<std::uint64_t> finish() override;

private:
    LibavM4aEncoder(UniqueFd fd, CodecContext codec, Frame frame, Packet packet, std::uint32_t sample_rate);

    // Hands a full (or the last, shorter) frame to the encoder, or null to
    // drain it, and takes every packet it has ready.
    Result<void> encode(AVFrame* frame);
    Result<void> write_pending();
    Result<void> write_at(std::string_view bytes, std::uint64_t offset);

    UniqueFd fd_;
    CodecContext codec_;
    Frame frame_;
    Packet packet_;
    std::uint32_t sample_rate_;
    std::uint64_t creation_time_;
    int filled_ = 0;  // samples waiting in frame_
    std::uint64_t frames_written_ = 0;
    std::int64_t next_pts_ = 0;
    audio::mp4::SampleTableWriter table_;
    std::string pending_;  // packet bytes not yet in the file
    std::uint64_t file_end_ = 0;
};

}  // namespace tolvarin::recording::encoder
