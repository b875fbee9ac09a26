#pragma once

#include <memory>

#include "audio/libav/libav_api.h"

namespace tolvarin::audio::libav {

// Each handle keeps the table of the library that made it, to free it with.
struct CodecContextFree {
    const LibAv* api = nullptr;
    void operator()(AVCodecContext* c) const { api->avcodec_free_context(&c); }
};
struct FrameFree {
    const LibAv* api = nullptr;
    void operator()(AVFrame* f) const { api->av_frame_free(&f); }
};
struct PacketFree {
    const LibAv* api = nullptr;
    void operator()(AVPacket* p) const { api->av_packet_free(&p); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

}  // namespace tolvarin::audio::libav
