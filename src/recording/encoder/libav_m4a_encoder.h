#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/libav/libav_handles.h"
#include "core/files/folder.h"
#include "core/files/unique_fd.h"
#include "recording/encoder/fragment_flusher.h"
#include "recording/encoder/m4a_encoder.h"

namespace tolvarin::recording::encoder {

using audio::libav::CodecContext;
using audio::libav::CodecContextFree;
using audio::libav::Frame;
using audio::libav::FrameFree;
using audio::libav::Packet;
using audio::libav::PacketFree;

// AAC-LC, mono, at the source's rate, 1024 frames per packet, 64 kbit/s,
// encoded by libavcodec's own AAC encoder into an M4A file.
//
// While it records, the file is a fragmented M4A: an init segment, then a
// fragment of about two seconds at a time, each synced to the disk, so a
// crash loses at most the last fragment (see finish_fragmented). The
// fragments are written and synced beside the encoding (FragmentFlusher).
// `finish` rewrites the file in the ordinary layout, which the rest of the
// system reads.
class LibavM4aEncoder final : public M4aEncoder {
public:
    static constexpr std::int64_t kBitRate = 64000;
    static constexpr int kFramesPerPacket = 1024;
    // Seconds of audio per fragment: what a crash can lose, against one
    // disk sync per fragment.
    static constexpr std::uint32_t kFragmentSeconds = 2;

    // Creates the file at `path` as a file of its own in the folder the path
    // names (as the system finds it; a via() path leads to its opened
    // folder), which is opened once: whatever the name held is removed,
    // never written through, and the finish happens in that same folder,
    // wherever its path leads by then. Failures are Encoder errors:
    // "path is not valid UTF-8", "FFmpeg {step} status {status}" for a step
    // of libavcodec, "file {step} status {errno}" for one of the file, and
    // the loader's text when FFmpeg cannot be loaded.
    static Result<M4aEncoderPtr> create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                        audio::libav::LibAvLoader& loader = audio::libav::process_loader());

    Result<void> write(std::span<const float> samples) override;
    Result<std::uint64_t> finish() override;

private:
    LibavM4aEncoder(const audio::libav::LibAv& api, atomic::Folder folder, std::string name, UniqueFd fd,
                    CodecContext codec, Frame frame, Packet packet, std::uint32_t sample_rate);

    // Hands a full (or the last, shorter) frame to the encoder, or null to
    // drain it, and takes every packet it has ready.
    Result<void> encode(AVFrame* frame);
    // Hands the packets gathered so far to the flusher as one fragment.
    Result<void> write_fragment();

    const audio::libav::LibAv& api_;
    atomic::Folder folder_;
    std::string name_;
    UniqueFd fd_;
    // After the file: it goes first, writing what it still holds.
    std::unique_ptr<FragmentFlusher> flusher_;
    CodecContext codec_;
    Frame frame_;
    Packet packet_;
    std::uint32_t sample_rate_;
    int filled_ = 0;  // samples waiting in frame_
    std::uint64_t frames_written_ = 0;
    std::int64_t next_pts_ = 0;
    // The fragment being gathered.
    std::string pending_;
    std::vector<std::uint32_t> sizes_;
    std::vector<std::uint32_t> durations_;
    std::uint32_t sequence_ = 0;      // of the last fragment written
    std::uint64_t fragment_time_ = 0;  // decoding time of the next fragment
    std::uint64_t file_end_ = 0;
};

}  // namespace tolvarin::recording::encoder
