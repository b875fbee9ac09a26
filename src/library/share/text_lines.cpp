/*
 * Cuts a text into views that share its memory, so the lines are usable only as long as the text
 * itself is.
 */
#include "library/share/text_lines.h"

namespace tolvarin::share {

std::vector<TextLine> split_lines(std::string_view text) {
    std::vector<TextLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view whole = text.substr(start, end - start);
        // For "a\r\r\n" content_end goes from 4 down to 1: the content is "a", the ending
        // "\r\r\n".
        std::size_t content_end = whole.size();
        while (content_end > 0 && (whole[content_end - 1] == '\n' || whole[content_end - 1] == '\r')) --content_end;
        lines.push_back(TextLine{whole.substr(0, content_end), whole.substr(content_end)});
        start = end;
    }
    return lines;
}

}  // namespace tolvarin::share
