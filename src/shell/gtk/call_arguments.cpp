#include "shell/gtk/call_arguments.h"

#include <array>

#include "core/files/read_caps.h"
#include "library/share/renderer_process.h"

namespace tolvarin::shell {

namespace {

// Command arguments are small; a page that sends more is refused.
constexpr std::size_t kSmallCallBytes = 16 * 1024 * 1024;

// JSON may spell one byte of a text in six ("\u0001").
constexpr std::size_t kJsonBytesPerByte = 6;

// The member names, the quotes and the screenshot root line the plain text
// of a copy ends with (a folder path).
constexpr std::size_t kCopyFramingBytes = 64 * 1024;

constexpr std::array<std::string_view, 3> kDocumentCalls = {
    "formatted_html",
    "plugin:clipboard-manager|write_html",
    "plugin:clipboard-manager|write_text",
};

// The copy of the largest document the viewer reads: its page, no larger
// than the most the renderer may write for it (or the plain page that
// stands in for it, which is smaller), and its text.
std::size_t largest_copy_bytes() {
    const std::size_t document = atomic::kDocumentCap;
    const std::size_t page = share::renderer_limits(document).output_bytes;
    return kJsonBytesPerByte * (page + document) + kCopyFramingBytes;
}

}  // namespace

std::size_t argument_cap(std::string_view command) {
    for (std::string_view name : kDocumentCalls)
        if (command == name) return largest_copy_bytes();
    return kSmallCallBytes;
}

CallArguments parse_arguments(std::string_view command, std::string_view body) {
    if (body.empty()) return json::Json::object();
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::unexpected(CallRefusal{"invalid args for command " + std::string(command),
                                           "its arguments are not one JSON object"});
    return std::move(*parsed);
}

CallRefusal too_large(std::size_t cap) {
    return {"the call's arguments cannot be read", "its arguments are larger than " + std::to_string(cap) + " bytes"};
}

CallRefusal unreadable(std::string_view why) {
    return {"the call's arguments cannot be read", "its arguments could not be read (" + std::string(why) + ")"};
}

std::string refusal_line(std::string_view command, std::string_view window, const CallRefusal& refusal) {
    return "A call of " + std::string(command) + " from the " + std::string(window) + " window was refused: " +
           refusal.why;
}

}  // namespace tolvarin::shell
