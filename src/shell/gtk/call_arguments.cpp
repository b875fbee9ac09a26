#include "shell/gtk/call_arguments.h"

#include "core/files/read_caps.h"
#include "library/share/renderer_process.h"

namespace tolvarin::shell {

namespace {

// The page writes a text into its call with the browser's JSON writer: a
// control character other than tab, newline and the like is six bytes
// ("\u0001"), a quote or a backslash two, and every other byte, UTF-8
// included, stays one. A document the viewer shows may hold any of them,
// so a byte of it is taken at six.
constexpr std::size_t kJsonBytesPerByte = 6;

// The member names, the quotes and what a copy's text carries beside the
// document: the screenshot root line, or the path copied alone (a path of
// at most 4096 bytes, six times over once escaped).
constexpr std::size_t kCopyFramingBytes = 64 * 1024;

// The largest document the viewer reads, as its copy's text or its
// Markdown for rendering: the document JSON-escaped, and its framing.
constexpr std::size_t kDocumentTextBytes = kJsonBytesPerByte * atomic::kDocumentCap + kCopyFramingBytes;

// Every other call carries a few named values: settings (64 KiB with every
// value at its longest), a search's words, a menu of every project. The
// largest are the imports, which list every file picked or dropped: twenty
// thousand files, each a long path with its title and time, fit under 800
// bytes apiece.
constexpr std::size_t kSmallCallBytes = 20'000 * 800;

// A call's arguments are large through their texts, never through their
// count: the most values a real call holds are an import's, a few for each
// of its twenty thousand files. A tree of millions of values takes the
// main loop seconds to take apart when the command is done with it, and
// far more memory than its text, so the reader stops such a call at the
// first value past this count.
constexpr std::size_t kMostCallValues = 20'000 * 5;

// The copy of the largest document with its page: the page is the
// renderer's, no larger than the most the renderer may write for that
// document (the plain page that stands in for it is smaller), and a control
// character of the document stays one in the page, so a byte of the page is
// taken at six as well.
std::size_t largest_copy_with_page_bytes() {
    const std::size_t page = share::renderer_limits(atomic::kDocumentCap).output_bytes;
    return kJsonBytesPerByte * page + kDocumentTextBytes;
}

}  // namespace

std::size_t argument_cap(std::string_view command) {
    // The viewer's copy: the Markdown rendered for it, then the page with
    // the text, or the text alone.
    if (command == "formatted_html" || command == "plugin:clipboard-manager|write_text") return kDocumentTextBytes;
    if (command == "plugin:clipboard-manager|write_html") return largest_copy_with_page_bytes();
    return kSmallCallBytes;
}

CallArguments parse_arguments(std::string_view command, std::string_view body) {
    if (body.empty()) return json::Json::object();
    auto parsed = json::parse_counted(body, kMostCallValues);
    if (!parsed && parsed.error() == json::ParseFault::TooManyValues)
        return std::unexpected(CallRefusal{"invalid args for command " + std::string(command),
                                           "its arguments hold more than " + std::to_string(kMostCallValues) +
                                               " values"});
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

CallRefusal not_permitted(std::string answer) { return {std::move(answer), {}}; }

std::string refusal_line(std::string_view command, std::string_view window, const CallRefusal& refusal) {
    return "A call of " + std::string(command) + " from the " + std::string(window) + " window was refused: " +
           refusal.why;
}

}  // namespace tolvarin::shell
