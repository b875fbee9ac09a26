#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace tolvarin::shell {

// Why a page's call was refused before it reached its command: the text the
// page is answered with, and the reason the log gives (none for a command
// the window may not call: that is the page's own mistake, told to it).
struct CallRefusal {
    std::string answer;
    std::string why;
};

using CallArguments = std::expected<json::Json, CallRefusal>;

// Arguments up to this size are read and parsed on the main loop as they
// come: that takes well under a millisecond.
inline constexpr std::size_t kArgumentsReadAtOnce = 64 * 1024;

// How large the arguments of `command` may be: what its largest real call
// carries. The calls that carry a whole document (its rendering for the
// clipboard and the clipboard's two writes) may be as large as the copy of
// the largest document the viewer reads; every other call's arguments are
// small.
std::size_t argument_cap(std::string_view command);

// The arguments of a call as the page sent them: nothing, or one JSON object
// of no more values than a real call holds.
CallArguments parse_arguments(std::string_view command, std::string_view body);

// Refusals with the page's word and the log's.
CallRefusal too_large(std::size_t cap);
CallRefusal unreadable(std::string_view why);
CallRefusal not_permitted(std::string answer);

// The log line of a refused call.
std::string refusal_line(std::string_view command, std::string_view window, const CallRefusal& refusal);

}  // namespace tolvarin::shell
