/*
 * Recognizes Unicode white space in UTF-8 text, and trims and splits text by it. The trims and
 * words measure one white-space character at a time, with space_at going forward and space_before
 * going back. A byte below 0x80 is a whole character, which lets the trims finish on plain text
 * without decoding. The views they answer point into the caller's text and must not outlive it,
 * while collapse builds a string of its own.
 */
#include "library/search/white_space.h"

#include "core/text/unicode.h"

namespace tolvarin::search {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

}  // namespace

std::size_t space_at(std::string_view s, std::size_t offset) {
    // The byte is read unchecked, so `offset` must be less than the size of `s`.
    const auto byte = static_cast<unsigned char>(s[offset]);
    if (byte < 0x80) return byte == ' ' || (byte >= '\t' && byte <= '\r') ? 1 : 0;
    std::size_t next = offset;
    const auto c = text::next_code_point(s, next);
    // Bytes that do not decode count as no white space.
    return c && is_white_space(*c) ? next - offset : 0;
}

std::size_t space_before(std::string_view s, std::size_t end) {
    // `end` must be at least 1, or the subtraction wraps around.
    std::size_t start = end - 1;
    // Back to the lead byte; a UTF-8 character has at most three trailing bytes.
    while (start > 0 && end - start < 4 && is_continuation(s[start])) --start;
    const std::size_t n = space_at(s, start);
    // The character must end exactly at `end`. For E3 80 80 (U+3000) and a stray 80, the walk
    // reaches the E3, but 0 + 3 is not 4, so the answer is 0.
    return start + n == end ? n : 0;
}

std::string_view trim_start(std::string_view s) {
    std::size_t begin = 0;
    // Most lines start with a letter: no decoding for them.
    while (begin < s.size() && is_ascii_space(static_cast<unsigned char>(s[begin]))) ++begin;
    // A byte from 0x80 up may start wider white space, so only then does the decoding loop run; it
    // also takes ASCII spaces that follow.
    if (begin < s.size() && static_cast<unsigned char>(s[begin]) < 0x80) return s.substr(begin);
    while (begin < s.size()) {
        const std::size_t n = space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    return s.substr(begin);
}

std::string_view trim(std::string_view s) {
    s = trim_start(s);
    std::size_t end = s.size();
    while (end > 0 && is_ascii_space(static_cast<unsigned char>(s[end - 1]))) --end;
    if (end > 0 && static_cast<unsigned char>(s[end - 1]) < 0x80) return s.substr(0, end);
    while (end > 0) {
        const std::size_t n = space_before(s, end);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(0, end);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // npos means that no word is open.
    std::size_t word = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t n = space_at(s, i);
        if (n > 0) {
            if (word != std::string_view::npos) out.push_back(s.substr(word, i - word));
            word = std::string_view::npos;
            i += n;
            continue;
        }
        if (word == std::string_view::npos) word = i;
        std::size_t next = i;
        text::next_code_point(s, next);
        i = next;
    }
    if (word != std::string_view::npos) out.push_back(s.substr(word));
    return out;
}

std::string collapse(std::string_view s) {
    std::string out;
    for (std::string_view w : words(s)) {
        if (!out.empty()) out.push_back(' ');
        out.append(w);
    }
    return out;
}

}  // namespace tolvarin::search
