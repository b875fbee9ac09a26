#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::pipeline {

// Follows the template when the transcript links screenshots, so that the
// writer carries the links over into the document.
inline constexpr std::string_view kScreenshotInstruction =
    "\n\nThe transcript contains screenshots as Markdown image links (`![name](path)`). Copy each of them, "
    "unchanged and on its own line, into the document next to the content it belongs to.";

// What the writer is told besides the transcript: the template, the
// screenshot instruction when there are screenshots, and the language line
// for `language` (the run's language) when there is one.
std::string instructions(std::string_view template_text, bool has_screenshots,
                         const std::optional<std::string>& language, std::string_view transcript);

}  // namespace tolvarin::pipeline
