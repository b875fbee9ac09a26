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

// The first occurrence of a needle at or after a position, remembered: a
// later question from no further on than the answer, or after a miss, is
// answered without looking again. Asked from positions that only grow, the
// text is looked through once in all.
class NextOccurrence {
public:
    NextOccurrence(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    std::size_t from(std::size_t pos) {
        const bool known = searched_ <= pos && (found_ == std::string_view::npos || found_ >= pos);
        if (!known) {
            searched_ = pos;
            found_ = text_.find(needle_, pos);
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t searched_ = std::string_view::npos;
    std::size_t found_ = std::string_view::npos;
};

// The links of one text, asked for from left to right. A line of many "["
// that open no link (or "[a](" that never closes) would otherwise be read
// to its end once for every "[".
class Links {
public:
    struct Link {
        std::size_t label_end;  // where the "](" stands
        std::size_t end;        // just past the ")"
    };

    // A "](" at or past `label_limit` (the first line feed) opens no link.
    Links(std::string_view text, std::size_t label_limit)
        : label_limit_(label_limit), middles_(text, "]("), closes_(text, ")") {}

    // The link whose "[" stands at `open`; positions asked must not go back.
    std::optional<Link> at(std::size_t open) {
        const std::size_t middle = middles_.from(open);
        if (middle == std::string_view::npos || middle >= label_limit_) return std::nullopt;
        const std::size_t close = closes_.from(middle + 2);
        if (close == std::string_view::npos) return std::nullopt;
        return Link{middle, close + 1};
    }

private:
    std::size_t label_limit_;
    NextOccurrence middles_;
    NextOccurrence closes_;
};

// Copies the line without link targets, image links, code and emphasis marks.
void append_inline_text(std::string_view line, std::string& out) {
    Links links(line, line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '!' && i + 1 < line.size() && line[i + 1] == '[') {
            if (const std::optional<Links::Link> link = links.at(i + 1)) {
                i = link->end;
                continue;
            }
        } else if (c == '[') {
            if (const std::optional<Links::Link> link = links.at(i)) {
                out.append(line.substr(i + 1, link->label_end - i - 1));
                i = link->end;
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
    Links links(text, std::min(text.find('\n'), text.size()));
    const std::optional<Links::Link> link = links.at(0);
    if (!link) return std::nullopt;
    return link->end;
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
