#include "pipeline/engines/text_cut.h"

namespace tolvarin::pipeline {
namespace {

// Every byte but a UTF-8 continuation byte starts a character; a stray byte
// of broken text counts as a character of its own.
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!starts_char(s[i])) continue;
        if (seen == n) return s.substr(0, i);
        ++seen;
    }
    return s;
}

std::string_view last_chars(std::string_view s, std::size_t n) {
    if (n == 0) return s.substr(s.size());
    std::size_t seen = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (!starts_char(s[i])) continue;
        if (++seen == n) return s.substr(i);
    }
    return s;
}

}  // namespace tolvarin::pipeline
