/*
 * Writes and reads the text that carries a render request: a line with mode and budget, one line
 * per screenshot name, an empty line, then the Markdown. Both functions must agree on this layout.
 */
#include "library/share/renderer_request.h"

#include <charconv>

#include "recording/screenshots/shot_names.h"

namespace tolvarin::share {

std::string encode_request(const ShotChoice& shots, std::size_t budget, std::string_view markdown) {
    std::string out;
    out += static_cast<char>(shots.mode);
    out += ' ';
    out += std::to_string(budget);
    out += '\n';
    // decode_request refuses the whole request over one invalid name, so such names are dropped
    // here.
    for (const std::string& name : shots.names) {
        // Names of screenshots hold no line break; others are never shown.
        if (!screenshots::valid_name(name)) continue;
        out += name;
        out += '\n';
    }
    out += '\n';
    out += markdown;
    return out;
}

std::optional<RendererRequest> decode_request(std::string_view text) {
    RendererRequest request;
    std::size_t end = text.find('\n');
    // The shortest header is mode, space and one digit, which puts the line break at index 3.
    // Testing the length first keeps text[1] in range.
    if (end == std::string_view::npos || end < 3 || text[1] != ' ') return std::nullopt;
    switch (text[0]) {
        case static_cast<char>(ShotChoice::Mode::Embedded):
        case static_cast<char>(ShotChoice::Mode::Linked):
        case static_cast<char>(ShotChoice::Mode::Omitted):
            request.shots.mode = static_cast<ShotChoice::Mode>(text[0]);
            break;
        default:
            return std::nullopt;
    }
    // Parsing must stop exactly at the line break: "12x" stops at the x and is refused, as is a
    // number too large for budget.
    const auto [at, err] = std::from_chars(text.data() + 2, text.data() + end, request.budget);
    if (err != std::errc{} || at != text.data() + end) return std::nullopt;
    for (std::size_t start = end + 1;; start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;
        // The first empty line ends the names; later line breaks belong to the Markdown.
        if (end == start) {
            request.markdown = text.substr(end + 1);
            return request;
        }
        const std::string_view name = text.substr(start, end - start);
        if (!screenshots::valid_name(name)) return std::nullopt;
        request.shots.names.emplace(name);
    }
}

}  // namespace tolvarin::share
