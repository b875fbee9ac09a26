/*
 * Assembles the writer's instructions in a fixed order: template, screenshot instruction, language
 * line. Without a language line, the text keeps its trailing white space.
 */
#include "pipeline/job/instructions.h"

#include <cstddef>

#include "core/text/unicode.h"
#include "pipeline/job/user_content.h"

namespace tolvarin::pipeline {
namespace {

// The text without the White_Space characters at its end; the start stays.
std::string_view trim_end(std::string_view s) {
    std::size_t end = 0;
    for (std::size_t at = 0; at < s.size();) {
        // The call moves `at` past what it read, so `end` lands just behind the last character to
        // keep: "ab \n" gives 2. Bytes that do not decode count as text.
        const auto c = text::next_code_point(s, at);
        if (!c || !text::is_white_space(*c)) end = at;
    }
    return s.substr(0, end);
}

}  // namespace

std::string instructions(std::string_view template_text, bool has_screenshots,
                         const std::optional<std::string>& language, std::string_view transcript) {
    std::string base(template_text);
    if (has_screenshots) base += kScreenshotInstruction;
    const std::optional<std::string> line = language_line(language, transcript);
    if (!line) return base;
    std::string out(trim_end(base));
    out += '\n';
    out += *line;
    out += '\n';
    return out;
}

}  // namespace tolvarin::pipeline
