#include "library/share/link_definitions.h"

#include <algorithm>

namespace tolvarin::share {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t line_end(std::string_view text, std::size_t at) {
    const std::size_t lf = text.find('\n', at);
    return lf == std::string_view::npos ? text.size() : lf;
}

// Past the blanks, quote markers and list item markers that start a line.
std::size_t past_containers(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (is_blank(c) || c == '>') {
            ++at;
        } else if ((c == '-' || c == '+' || c == '*') && at + 1 < text.size() && is_blank(text[at + 1])) {
            at += 2;
        } else if (c >= '0' && c <= '9') {
            std::size_t end = at;
            while (end < text.size() && end - at < 10 && text[end] >= '0' && text[end] <= '9') ++end;
            if (end + 1 >= text.size() || (text[end] != '.' && text[end] != ')') || !is_blank(text[end + 1])) break;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// Whether the line that starts at `at` holds only blanks and quote markers.
bool blank_line(std::string_view text, std::size_t at) {
    while (at < text.size() && (is_blank(text[at]) || text[at] == '>' || text[at] == '\r')) ++at;
    return at == text.size() || text[at] == '\n';
}

// The end of the label that opens at `open`, at its "]", or none.
std::optional<std::size_t> label_end(std::string_view text, std::size_t open) {
    for (std::size_t at = open + 1; at < text.size() && at - open <= kMaxLabelBytes + 1; ++at) {
        const char c = text[at];
        if (c == '\\') {
            ++at;
        } else if (c == '[') {
            return std::nullopt;
        } else if (c == ']') {
            return at;
        } else if (c == '\n' && blank_line(text, at + 1)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Where titles that open with each kind of quote end. A title's scan
// stops at its closing quote or at the paragraph's end, and a title that
// opens within the span of an earlier one of the same kind stops where that
// one did: it passes the same characters from there (an opening quote is no
// backslash, so both scans meet the same escapes). Lines of definitions
// whose titles never close are then read once, not once per line.
class TitleScans {
public:
    std::size_t title_end(std::string_view text, std::size_t from, char close) {
        Scan& scan = scans_[close == '"' ? 0 : close == '\'' ? 1 : 2];
        if (scan.valid && from > scan.from && from <= scan.stop) return scan.end;
        std::size_t at = from;
        std::size_t end = text.size();
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\\') {
                ++at;
            } else if (c == close) {
                end = at + 1;
                break;
            } else if (c == '\n' && blank_line(text, at + 1)) {
                end = at;
                break;
            }
        }
        scan = Scan{true, from, std::min(at, text.size()), end};
        return end;
    }

private:
    struct Scan {
        bool valid = false;
        std::size_t from = 0;
        std::size_t stop = 0;  // where the scan stopped
        std::size_t end = 0;   // what it answered
    };
    Scan scans_[3];
};

// The end of a definition's target and title, from `at` just past its
// colon: the target on this line or the next, the title after it there or
// on the line after, up to its closing quote or the paragraph's end.
std::size_t definition_end(std::string_view text, std::size_t at, TitleScans& scans) {
    const auto skip_blanks = [&] {
        while (at < text.size() && is_blank(text[at])) ++at;
    };
    const auto next_line = [&] {
        if (at < text.size() && text[at] == '\r') ++at;
        if (at >= text.size() || text[at] != '\n') return false;
        ++at;
        while (at < text.size() && (is_blank(text[at]) || text[at] == '>')) ++at;
        return true;
    };
    skip_blanks();
    if (next_line()) skip_blanks();
    // The target.
    if (at < text.size() && text[at] == '<') {
        // Up to its ">" on this line; each line is read once.
        const std::size_t end = line_end(text, at);
        const std::size_t close = text.substr(at, end - at).find('>');
        at = close == std::string_view::npos ? end : at + close + 1;
    } else {
        while (at < text.size() && !is_blank(text[at]) && text[at] != '\n' && text[at] != '\r') ++at;
    }
    const std::size_t target_end = at;
    skip_blanks();
    if (next_line()) skip_blanks();
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'' && text[at] != '(')) return target_end;
    const char close = text[at] == '(' ? ')' : text[at];
    return scans.title_end(text, at + 1, close);
}

// Whether a label that has no key may still match a label of ASCII only:
// when it runs over lines, or when all its other characters fold to ASCII
// (the Kelvin sign, the long s, the sharp s and the Latin ligatures "ff" to
// "st"). Any other such label matches only labels that have no key either.
bool may_fold_to_ascii(std::string_view label) {
    for (std::size_t at = 0; at < label.size();) {
        const auto c = static_cast<unsigned char>(label[at]);
        if (c < 0x80) {
            if (c == '\n' || c == '\r') return true;
            ++at;
        } else if (label.substr(at).starts_with("\xE2\x84\xAA") || (label.substr(at).starts_with("\xEF\xAC") && at + 2 < label.size() &&
                                                                    static_cast<unsigned char>(label[at + 2]) <= 0x86)) {
            at += 3;
        } else if (label.substr(at).starts_with("\xC5\xBF") || label.substr(at).starts_with("\xC3\x9F")) {
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> label_key(std::string_view label) {
    std::string key;
    key.reserve(label.size());
    bool blank = false;
    for (char c : label) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r') return std::nullopt;
        if (is_blank(c)) {
            blank = true;
            continue;
        }
        if (blank && !key.empty()) key += ' ';
        blank = false;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

LinkDefinitions::LinkDefinitions(std::string_view text) {
    // Every definition has a "]:".
    if (text.find("]:") == std::string_view::npos) return;
    TitleScans scans;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = line_end(text, start);
        const std::size_t open = past_containers(text, start);
        if (open < end && text[open] == '[') {
            if (const std::optional<std::size_t> close = label_end(text, open);
                close && *close + 1 < text.size() && text[*close + 1] == ':') {
                const std::size_t colon = *close + 1;
                add(text.substr(open + 1, *close - open - 1), definition_end(text, colon + 1, scans) - colon, open);
            }
        }
        start = end + 1;
    }
}

void LinkDefinitions::add(std::string_view label, std::size_t size, std::size_t at) {
    labels_.push_back(at);
    largest_ = std::max(largest_, size);
    if (const std::optional<std::string> key = label_key(label)) {
        std::size_t& known = sizes_[*key];
        known = std::max(known, size);
    } else if (may_fold_to_ascii(label)) {
        loose_ = std::max(loose_, size);
    }
}

bool LinkDefinitions::defines_at(std::size_t at) const { return std::ranges::binary_search(labels_, at); }

std::size_t LinkDefinitions::use_cost(std::string_view label) const {
    if (labels_.empty() || label.size() > kMaxLabelBytes) return 0;
    const std::optional<std::string> key = label_key(label);
    if (!key) return largest_;
    if (key->empty()) return 0;
    const auto it = sizes_.find(*key);
    return std::max(it == sizes_.end() ? 0 : it->second, loose_);
}

}  // namespace tolvarin::share
