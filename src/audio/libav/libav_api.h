#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "core/error/result.h"

namespace tolvarin::audio::libav {

// The FFmpeg functions the recorder's encoder and the import call, by the
// library that exports them. The program does not link FFmpeg: its
// libraries pull in about a hundred codec libraries, which would cost every
// start of the program a large share of its time before main. They are
// loaded the first time they are needed instead.
#define TOLVARIN_LIBAVUTIL_FUNCTIONS(X)                                                                  \
    X(av_malloc) X(av_free) X(av_freep) X(av_strdup) X(av_match_list) X(av_rescale_q) X(av_opt_set)      \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_make_writable) X(av_frame_get_buffer) \
    X(av_channel_layout_default) X(av_channel_layout_copy) X(av_sample_fmt_is_planar)                     \
    X(av_get_packed_sample_fmt) X(av_log_set_level) X(av_log_set_callback) X(av_strerror)
#define TOLVARIN_LIBAVCODEC_FUNCTIONS(X)                                                                  \
    X(avcodec_find_encoder) X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_free_context)     \
    X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_frame) X(avcodec_receive_packet)     \
    X(avcodec_send_packet) X(avcodec_receive_frame) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)
#define TOLVARIN_LIBAVFORMAT_FUNCTIONS(X)                                                                 \
    X(avformat_alloc_context) X(avformat_open_input) X(avformat_find_stream_info) X(avformat_close_input) \
    X(avio_alloc_context) X(avio_context_free) X(av_read_frame) X(av_probe_input_buffer2)

// The loaded functions, each typed as its declaration in FFmpeg's headers.
struct LibAv {
#define TOLVARIN_LIBAV_MEMBER(name) decltype(&::name) name = nullptr;
    TOLVARIN_LIBAVUTIL_FUNCTIONS(TOLVARIN_LIBAV_MEMBER)
    TOLVARIN_LIBAVCODEC_FUNCTIONS(TOLVARIN_LIBAV_MEMBER)
    TOLVARIN_LIBAVFORMAT_FUNCTIONS(TOLVARIN_LIBAV_MEMBER)
#undef TOLVARIN_LIBAV_MEMBER
};

// The sonames to load, in this order: libavutil, libavcodec, libavformat.
struct LibAvNames {
    std::string avutil;
    std::string avcodec;
    std::string avformat;
};

// The sonames of the FFmpeg the program was built against.
LibAvNames build_names();

// Loads the libraries once, on the first `get` (from any thread), and
// answers the same table or the same failure ever after. A library, once
// loaded, stays loaded for the life of the process: the functions and the
// codec tables they hand out may be in use anywhere. A failure is an Io
// error whose text names the library and says why, e.g.
// "FFmpeg's libavcodec.so.59 could not be loaded: …".
class LibAvLoader {
public:
    explicit LibAvLoader(LibAvNames names) : names_(std::move(names)) {}
    LibAvLoader(const LibAvLoader&) = delete;
    LibAvLoader& operator=(const LibAvLoader&) = delete;

    Result<const LibAv*> get();

private:
    LibAvNames names_;
    std::once_flag once_;
    std::optional<Result<LibAv>> loaded_;
};

// The process's loader, with the build's sonames.
LibAvLoader& process_loader();

// process_loader().get().
Result<const LibAv*> libav();

}  // namespace tolvarin::audio::libav
