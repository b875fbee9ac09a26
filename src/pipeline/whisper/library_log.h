#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/log/logger.h"

namespace tolvarin::pipeline::whisper {

// whisper.cpp and ggml write their messages (model paths, device names,
// failures) to standard error unless told otherwise. While a route lives,
// they go to its logger instead, which hides the secrets it knows like every
// other log line.
//
// The library has one callback for the whole process, so the routes share
// it: the newest route that still lives gets the messages, whatever order
// routes end in. When the last one ends, the library's own standard-error
// output is back.
class LibraryLogRoute {
public:
    explicit LibraryLogRoute(std::shared_ptr<logging::Logger> logger);
    ~LibraryLogRoute();
    LibraryLogRoute(const LibraryLogRoute&) = delete;
    LibraryLogRoute& operator=(const LibraryLogRoute&) = delete;
};

// The log line for one message of the library at ggml's `level`: the text
// without its line ends, after "whisper: ". Nothing for debug chatter and
// for a message with no text.
std::optional<std::string> library_log_line(int level, std::string_view text);

}  // namespace tolvarin::pipeline::whisper
