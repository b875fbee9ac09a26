#pragma once

#include <string_view>
#include <vector>

namespace tolvarin::share {

// One line of a text: its content and the run of CR and LF that ends it.
struct TextLine {
    std::string_view content;
    std::string_view ending;
};

// Cut after every line feed; a text that ends with a line feed has no empty
// last line, and an empty text has no lines.
std::vector<TextLine> split_lines(std::string_view text);

}  // namespace tolvarin::share
