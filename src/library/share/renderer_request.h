#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "library/share/markdown_html.h"

// What the program asks of its Markdown renderer process and how the
// renderer ends. The request is the renderer's whole standard input:
//   a line of the image mode's letter, a space and the page's budget in bytes,
//   one line per screenshot name that may be shown,
//   an empty line,
//   the Markdown, to the end.
// The renderer answers the HTML fragment on its standard output.
namespace tolvarin::share {

// The renderer's file name; found beside the program or in its private
// folder of helper programs.
inline constexpr const char* kRendererName = "tolvarin-markdown";

// How the renderer ends when it has no page.
inline constexpr int kRendererBadRequest = 2;
inline constexpr int kRendererPastBudget = 3;
inline constexpr int kRendererFailed = 4;
inline constexpr int kRendererOutOfMemory = 5;

struct RendererRequest {
    ShotChoice shots;
    std::size_t budget = 0;
    std::string_view markdown;  // within the request text
};

std::string encode_request(const ShotChoice& shots, std::size_t budget, std::string_view markdown);

// Nothing when the text is no request.
std::optional<RendererRequest> decode_request(std::string_view text);

}  // namespace tolvarin::share
