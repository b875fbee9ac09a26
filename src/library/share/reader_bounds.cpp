#include "library/share/reader_bounds.h"

#include <string_view>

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

// The text with some characters replaced, copied only once the first one
// is.
class Replacer {
public:
    explicit Replacer(std::string text) : in_(std::move(text)) {}

    const std::string& text() const { return in_; }

    // Puts `with` in place of the `length` characters at `at`.
    void replace(std::size_t at, std::size_t length, std::string_view with) {
        if (!changed_) {
            out_.reserve(in_.size() + in_.size() / 8);
            changed_ = true;
        }
        out_.append(in_, copied_, at - copied_);
        out_ += with;
        copied_ = at + length;
    }

    std::string take() {
        if (!changed_) return std::move(in_);
        out_.append(in_, copied_);
        return std::move(out_);
    }

private:
    std::string in_;
    std::string out_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

}  // namespace

BoundText bound_reader_load(std::string markdown) {
    Replacer replacer(std::move(markdown));
    const std::string_view text = replacer.text();
    // A text that holds the stand-in itself gets its "[" escaped instead.
    const bool stand_in_free = text.find(kOpenerStandIn) == std::string_view::npos;
    const std::string_view opener = stand_in_free ? kOpenerStandIn : std::string_view("\\[");
    bool stood_in = false;
    std::size_t openers = 0;
    std::size_t deep = 0;  // markers past the common depth so far
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start - (lf == std::string_view::npos ? 0 : 1));
        const Containers found = containers(line, deep < kMaxDeepContainers ? kMaxLineContainers : kCommonLineContainers);
        if (found.escape != std::string_view::npos) {
            replacer.replace(start + found.escape, 0, "\\");
        }
        if (found.markers > kCommonLineContainers) deep += found.markers - kCommonLineContainers;
        bool escaped = false;
        for (std::size_t at = start; at < end; ++at) {
            const char c = text[at];
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '[' && ++openers > kMaxLinkOpeners) {
                replacer.replace(at, 1, opener);
                stood_in = stand_in_free;
            }
        }
        start = end;
    }
    return {replacer.take(), stood_in};
}

std::string restore_openers(std::string html) {
    if (html.find(kOpenerStandIn) == std::string::npos) return html;
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find(kOpenerStandIn); at != std::string::npos; at = html.find(kOpenerStandIn, copied)) {
        out.append(html, copied, at - copied);
        out += '[';
        copied = at + kOpenerStandIn.size();
    }
    out.append(html, copied);
    return out;
}

}  // namespace tolvarin::share
