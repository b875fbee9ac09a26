#include "library/share/reader_bounds.h"

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/share/link_definitions.h"

namespace tolvarin::share {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool ends_marker(std::string_view line, std::size_t at) { return at == line.size() || is_space(line[at]) || line[at] == '\r'; }

struct Marker {
    std::size_t width = 0;   // none when zero
    std::size_t escape = 0;  // the character a backslash makes text
};

// The quote or list item marker at `at`: ">", or "-", "+", "*", "1." or
// "1)" followed by a blank or the end of the line.
Marker marker_at(std::string_view line, std::size_t at) {
    const char c = line[at];
    if (c == '>') return {1, at};
    if (c == '-' || c == '+' || c == '*') return ends_marker(line, at + 1) ? Marker{1, at} : Marker{};
    std::size_t digits = 0;
    while (at + digits < line.size() && digits < 10 && line[at + digits] >= '0' && line[at + digits] <= '9') ++digits;
    const std::size_t delimiter = at + digits;
    if (digits == 0 || digits > 9 || delimiter == line.size() || (line[delimiter] != '.' && line[delimiter] != ')')) {
        return {};
    }
    // A backslash before a digit is no escape; before the "." or ")" it is.
    return ends_marker(line, delimiter + 1) ? Marker{digits + 1, delimiter} : Marker{};
}

// A rule ("- - -", "***"): one of "-", "*", "_" at least three times and
// blanks. The reader takes it before any list item, so its markers open
// nothing.
bool rule(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const char c = s[first];
    if (c != '-' && c != '*' && c != '_') return false;
    std::size_t marks = 0;
    for (char d : s.substr(first)) {
        if (d == c) {
            ++marks;
        } else if (!is_space(d) && d != '\r') {
            return false;
        }
    }
    return marks >= 3;
}

struct Containers {
    std::size_t markers = 0;                   // at the start of the line
    std::size_t escape = std::string_view::npos;  // where a backslash ends them, if it must
};

// The markers that start `line`, up to `bound`.
Containers containers(std::string_view line, std::size_t bound) {
    std::size_t markers = 0;
    std::size_t after_quotes = 0;
    for (std::size_t at = 0;;) {
        while (at < line.size() && is_space(line[at])) ++at;
        if (at == line.size()) return {markers};
        const Marker marker = marker_at(line, at);
        if (marker.width == 0) return {markers};
        if (markers == bound) {
            return {markers, rule(line.substr(after_quotes)) ? std::string_view::npos : marker.escape};
        }
        ++markers;
        at += marker.width;
        if (line[marker.escape] == '>') after_quotes = at;
    }
}

// The text with stand-ins in place of some of its characters, copied once
// at the end. The characters are marked in a bit per byte of the text, since
// they come in any order and may be millions.
class Replacer {
public:
    explicit Replacer(std::string text) : in_(std::move(text)) {}

    const std::string& text() const { return in_; }

    // Marks the character at `at` for the stand-in of `stand_ins`.
    void replace(std::size_t at) {
        if (marked_.empty()) marked_.resize(in_.size() / 64 + 1);
        std::uint64_t& word = marked_[at / 64];
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        if ((word & bit) == 0) ++count_;
        word |= bit;
    }

    std::string take(const StandIns* stand_ins) {
        if (count_ == 0 || !stand_ins) return std::move(in_);
        std::string out;
        out.reserve(in_.size() + 2 * count_);
        std::size_t copied = 0;
        for (std::size_t w = 0; w < marked_.size(); ++w) {
            for (std::uint64_t word = marked_[w]; word != 0; word &= word - 1) {
                const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
                out.append(in_, copied, at - copied);
                out += stand_ins->of(in_[at]);
                copied = at + 1;
            }
        }
        out.append(in_, copied);
        return out;
    }

private:
    std::string in_;
    std::vector<std::uint64_t> marked_;
    std::size_t count_ = 0;
};

// Whether a line of a paragraph with these blanks and markers before `body`
// surely starts a block of its own, ending the paragraph: a list item with
// text in it, or a heading, indented less than code is.
bool starts_block(std::size_t indent, std::string_view body) {
    if (indent >= 4 || body.empty()) return false;
    std::size_t hashes = 0;
    while (hashes < body.size() && hashes < 7 && body[hashes] == '#') ++hashes;
    if (hashes > 0) return hashes <= 6 && (hashes == body.size() || is_space(body[hashes]));
    // An ordered list interrupts a paragraph only when it starts at 1, and
    // an item only when it holds text.
    std::size_t width = 0;
    if (body[0] == '-' || body[0] == '+' || body[0] == '*') {
        width = 1;
    } else if (body.starts_with("1.") || body.starts_with("1)")) {
        width = 2;
    } else {
        return false;
    }
    if (width == body.size() || !is_space(body[width])) return false;
    return body.find_first_not_of(" \t\r", width) != std::string_view::npos;
}

// Where lines start a new run of a paragraph's lines, as far as which
// brackets the reader may pair: at a blank line, and at a line that starts a
// block of its own.
struct LineStart {
    bool blank = false;
    bool block = false;
};

LineStart line_start(std::string_view line) {
    std::size_t at = 0;
    std::size_t indent = 0;
    while (at < line.size() && (is_space(line[at]) || line[at] == '>')) {
        indent += line[at] == '\t' ? 4 : line[at] == ' ' ? 1 : 0;
        ++at;
    }
    const std::string_view body = line.substr(at);
    if (body.empty() || body == "\r") return {true, false};
    return {false, starts_block(indent, body)};
}

// The bounds, applied as the text is read once from start to end.
class Bounds {
public:
    explicit Bounds(std::string markdown)
        : replacer_(std::move(markdown)), text_(replacer_.text()), definitions_(text_),
          reference_allowance_(text_.size() + kReferenceAllowance) {}

    BoundText run() {
        std::size_t line = 0;
        std::size_t run_first = 0;  // the first line of the current run
        for (std::size_t start = 0; start < text_.size(); ++line) {
            const std::size_t lf = text_.find('\n', start);
            const std::size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
            const std::string_view content = text_.substr(start, end - start - (lf == std::string_view::npos ? 0 : 1));
            const LineStart kind = line_start(content);
            if (kind.blank || kind.block) {
                openers_.clear();
                run_first = kind.blank ? line + 1 : line;
            }
            const Containers found =
                containers(content, deep_ < kMaxDeepContainers ? kMaxLineContainers : kCommonLineContainers);
            if (found.escape != std::string_view::npos && !stand_in(start + found.escape)) return plain();
            if (found.markers > kCommonLineContainers) deep_ += found.markers - kCommonLineContainers;
            if (!brackets(start, end, line - run_first)) return plain();
            start = end;
        }
        std::string markdown = replacer_.take(stand_ins_ ? &*stand_ins_ : nullptr);
        return {std::move(markdown), std::move(stand_ins_)};
    }

private:
    // The brackets of the line from `start` to `end`, the given number of
    // lines into its run; false when a stand-in was wanted and none is left.
    bool brackets(std::size_t start, std::size_t end, std::size_t line_in_run) {
        bool escaped = false;
        for (std::size_t at = start; at < end; ++at) {
            const char c = text_[at];
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '[') {
                if (++openers_seen_ > kMaxLinkOpeners) {
                    if (!stand_in(at)) return false;
                } else {
                    openers_.push_back(at);
                }
            } else if (c == ']' && !openers_.empty()) {
                const std::size_t open = openers_.back();
                const std::size_t expansion =
                    definitions_.empty() || definitions_.defines_at(open)
                        ? 0
                        : definitions_.use_cost(text_.substr(open + 1, at - open - 1));
                openers_.pop_back();
                if (line_walk_ + line_in_run > kMaxBracketLineWalk || expansion > reference_allowance_ - expanded_) {
                    // Both brackets, so that the "[" pairs with no later "]".
                    if (!stand_in(open) || !stand_in(at)) return false;
                    continue;
                }
                line_walk_ += line_in_run;
                expanded_ += expansion;
            }
        }
        return true;
    }

    // Puts the stand-in for the character at `at` in its place, or answers
    // false when the text leaves none.
    bool stand_in(std::size_t at) {
        if (!stand_ins_) stand_ins_ = StandIns::for_text(text_);
        if (!stand_ins_) return false;
        replacer_.replace(at);
        return true;
    }

    BoundText plain() { return {std::string(text_), std::nullopt, true}; }

    Replacer replacer_;
    std::string_view text_;
    LinkDefinitions definitions_;
    const std::size_t reference_allowance_;
    std::optional<StandIns> stand_ins_;
    std::size_t openers_seen_ = 0;
    std::vector<std::size_t> openers_;  // the open "[" of the current run
    std::size_t line_walk_ = 0;
    std::size_t expanded_ = 0;
    std::size_t deep_ = 0;  // markers past the common depth so far
};

}  // namespace

BoundText bound_reader_load(std::string markdown) { return Bounds(std::move(markdown)).run(); }

}  // namespace tolvarin::share
