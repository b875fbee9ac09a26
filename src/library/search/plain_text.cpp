#include "library/search/plain_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "library/search/byte_words.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

constexpr std::string_view kTranscriptHeading = "# Transcript";
// Quote, list and task marks, tried in this order once per pass.
constexpr std::array<std::string_view, 8> kLineMarks = {"> ", ">", "- ", "* ", "+ ", "[ ] ", "[x] ", "[X] "};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes that may start something to drop: an image link, a link, code or
// emphasis marks.
constexpr std::array<bool, 256> kMarkStart = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view("![`*_")) marks[c] = true;
    return marks;
}();

// Where the next byte that may start a mark is, looked at eight bytes at a
// time: most lines hold none.
std::size_t next_mark(std::string_view line, std::size_t from) {
    if constexpr (std::endian::native == std::endian::little) {
        while (from + 8 <= line.size()) {
            std::uint64_t w = 0;
            std::memcpy(&w, line.data() + from, 8);
            const std::uint64_t marks = bytes_equal(w, '!') | bytes_equal(w, '[') | bytes_equal(w, '`') |
                                        bytes_equal(w, '*') | bytes_equal(w, '_');
            if (marks != 0) return from + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            from += 8;
        }
    }
    while (from < line.size() && !kMarkStart[static_cast<unsigned char>(line[from])]) ++from;
    return from;
}

// An ordered-list number ("1. ", up to three digits) at the start: the
// first ". " of the line within its first five bytes.
bool starts_with_number(std::string_view line) {
    const std::size_t dot = line.substr(0, 5).find(". ");
    if (dot == std::string_view::npos || dot < 1 || dot > 3) return false;
    for (std::size_t i = 0; i < dot; ++i) {
        if (!is_ascii_digit(line[i])) return false;
    }
    return true;
}

// Strips quote, list, task and number marks until none is left.
std::string_view strip_line_marks(std::string_view line) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::string_view mark : kLineMarks) {
            if (line.starts_with(mark)) {
                line = trim_start(line.substr(mark.size()));
                changed = true;
            }
        }
        if (starts_with_number(line)) {
            line = trim_start(line.substr(line.find(". ") + 2));
            changed = true;
        }
    }
    return line;
}

// Copies the line without link targets, image links, code and emphasis marks.
void append_inline_text(std::string_view line, std::string& out) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '!' && i + 1 < line.size() && line[i + 1] == '[') {
            if (const std::optional<std::size_t> end = link_end(line.substr(i + 1))) {
                i += 1 + *end;
                continue;
            }
        } else if (c == '[') {
            if (const std::optional<std::size_t> end = link_end(line.substr(i))) {
                const std::size_t label_end = line.find("](", i);
                out.append(line.substr(i + 1, label_end - i - 1));
                i += *end;
                continue;
            }
        } else if (c == '`' || c == '*') {
            ++i;
            continue;
        } else if (c == '_' && i + 1 < line.size() && line[i + 1] == '_') {
            i += 2;
            continue;
        }
        // Copy up to the next character that may need a look.
        const std::size_t next = next_mark(line, i + 1);
        out.append(line.substr(i, next - i));
        i = next;
    }
}

}  // namespace

std::optional<std::size_t> link_end(std::string_view text) {
    if (!text.starts_with('[')) return std::nullopt;
    const std::size_t middle = text.find("](");
    if (middle == std::string_view::npos) return std::nullopt;
    if (text.substr(0, middle).find('\n') != std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find(')', middle + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return close + 1;
}

std::string plain_text(std::string_view markdown) {
    std::string out;
    out.reserve(markdown.size());
    std::size_t number = 0;
    while (!markdown.empty()) {
        const std::size_t end = markdown.find('\n');
        std::string_view line = markdown.substr(0, end);
        markdown = end == std::string_view::npos ? std::string_view() : markdown.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const bool first = number++ == 0;

        line = trim(line);
        if (first && line == kTranscriptHeading) continue;
        while (line.starts_with('#')) line.remove_prefix(1);
        line = strip_line_marks(trim_start(line));

        // Written in place, then trimmed: the marks it drops may leave white
        // space at either end.
        const std::size_t before = out.size();
        if (!out.empty()) out.push_back('\n');
        const std::size_t start = out.size();
        append_inline_text(line, out);
        const std::string_view added = std::string_view(out).substr(start);
        const std::string_view kept = trim(added);
        if (kept.empty()) {
            out.resize(before);
            continue;
        }
        const auto lead = static_cast<std::size_t>(kept.data() - added.data());
        const std::size_t kept_size = kept.size();
        if (lead > 0) out.erase(start, lead);
        out.resize(start + kept_size);
    }
    return out;
}

}  // namespace tolvarin::search
