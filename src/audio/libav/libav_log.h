#pragma once

#include <cstdarg>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/log/logger.h"

namespace tolvarin::audio::libav {

struct LibAv;

// FFmpeg writes its own messages (an encoder's statistics, a demuxer's
// timestamp warnings, a decoder's complaint about a damaged frame) to
// standard error unless told otherwise. Once the libraries are loaded, only
// their errors are kept, and they go to the logger of the newest route that
// still lives, which hides the secrets it knows like every other log line.
// Without a route they go to standard error.
//
// FFmpeg has one callback for the whole process, so the routes share it and
// may end in any order.
class LogRoute {
public:
    explicit LogRoute(std::shared_ptr<logging::Logger> logger);
    ~LogRoute();
    LogRoute(const LogRoute&) = delete;
    LogRoute& operator=(const LogRoute&) = delete;
};

// Points FFmpeg's log at the routes; the loader calls it once, right after
// loading libavutil.
void install_log(const LibAv& api);

// The log line for one message of FFmpeg at its `level`, from the component
// named `component` (e.g. "aac"; empty when none): "ffmpeg: aac: text",
// without line ends. Nothing for anything less than an error and for a
// message with no text.
std::optional<std::string> log_line(int level, std::string_view component, std::string_view text);

// One line of our own about FFmpeg's work, to the same place as its errors.
void report(std::string_view text);

}  // namespace tolvarin::audio::libav
