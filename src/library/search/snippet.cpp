/*
 * Cuts a window out of a document around the first match and splits it into plain and marked
 * parts. Matches are looked for in folded text and brought back to source offsets through the
 * fold's map, so the parts show the text as written. The window is folded once more by itself to
 * find the matches inside it, and what lies between their merged ranges becomes the plain parts.
 * Offsets count bytes, while the window's reach counts characters.
 */
#include "library/search/snippet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/text/unicode.h"
#include "library/search/find_term.h"
#include "library/search/fold.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

struct Range {
    std::size_t begin;
    std::size_t end;
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t char_end(std::string_view s, std::size_t offset) {
    std::size_t next = offset;
    text::next_code_point(s, next);
    return next;
}

// The offset `count` characters before `offset`, or 0.
std::size_t back_chars(std::string_view s, std::size_t offset, std::size_t count) {
    // Each round steps back one byte and then on to the lead byte. In "aé", from offset 3 with a
    // count of 1, it goes to 2, a trailing byte, and stops at 1, where the "é" starts.
    while (offset > 0 && count > 0) {
        --offset;
        while (offset > 0 && is_continuation(s[offset])) --offset;
        --count;
    }
    return offset;
}

// Where the window starts: 60 characters before the match, moved on to just
// after the first white space there so that it starts with a whole word.
std::size_t window_start(std::string_view s, std::size_t match) {
    const std::size_t back = back_chars(s, match, kSnippetCharsBefore);
    // At 0 the text has not been cut, so there is no broken word to skip.
    if (back == 0 || back >= match) return back;
    for (std::size_t i = back; i < match; i = char_end(s, i)) {
        if (const std::size_t n = space_at(s, i)) return i + n;
    }
    // One unbroken run of characters reaches up to the match, so the window starts inside it.
    return back;
}

// Where the window ends: 160 characters from the match start, or the text's
// end when that comes first, pulled back to the last white space among them.
std::size_t window_end(std::string_view s, std::size_t match) {
    std::size_t limit = match;
    std::size_t last_space = std::string_view::npos;
    for (std::size_t count = 0; count < kSnippetCharsFrom; ++count) {
        if (limit >= s.size()) return s.size();
        // White space at the match offset itself is not counted, since ending there would leave an
        // empty window.
        if (limit > match && space_at(s, limit) > 0) last_space = limit;
        limit = char_end(s, limit);
    }
    // The text may end exactly with the 160th character. Without this second check its last word
    // would be cut off at the space before it.
    if (limit >= s.size()) return s.size();
    return last_space != std::string_view::npos ? last_space : limit;
}

// Where in the folded text the first of the terms occurs, as a source offset.
std::size_t first_match(std::string_view text, const std::vector<std::string>& terms) {
    const FoldedText folded = fold_mapped(text);
    std::size_t first = std::string::npos;
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        // npos is the largest value of its type, so a term that does not occur never wins over one
        // that does.
        first = std::min(first, find_term(folded.text, term));
    }
    return first == std::string::npos ? 0 : folded.map[first];
}

// The source ranges of every occurrence of every term in the window, sorted
// and merged where they overlap or touch.
std::vector<Range> match_ranges(std::string_view window, const std::vector<std::string>& terms) {
    const FoldedText folded = fold_mapped(window);
    std::vector<Range> ranges;
    for (const std::string& term : terms) {
        // An empty term has no last byte to look up in the map and no length to move the search on
        // by.
        if (term.empty()) continue;
        for (std::size_t at = find_term(folded.text, term); at != std::string::npos;
             at = find_term(folded.text, term, at + term.size())) {
            const std::size_t begin = folded.map[at];
            // The end is taken from the source character behind the match's last folded byte, so
            // that character is marked whole even when it takes several bytes.
            const std::size_t last = folded.map[at + term.size() - 1];
            ranges.push_back({begin, char_end(window, last)});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return std::pair(a.begin, a.end) < std::pair(b.begin, b.end); });
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.begin <= merged.back().end) {
            // The larger end is kept because an earlier range may enclose a later one: 0-8 and 2-5
            // give 0-8. Ranges that touch join as well: 0-4 and 4-6 give 0-6.
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

}  // namespace

std::string keep_edges(std::string_view text) {
    std::string joined = collapse(text);
    // This also returns for an empty text, which has no bytes for the edge checks below to read.
    if (joined.empty()) return " ";
    if (space_at(text, 0) > 0) joined.insert(0, " ");
    if (space_before(text, text.size()) > 0) joined.push_back(' ');
    return joined;
}

std::vector<SnippetPart> snippet(std::string_view text, const std::vector<std::string>& terms) {
    const std::size_t match = first_match(text, terms);
    const std::size_t start = window_start(text, match);
    const std::size_t end = window_end(text, match);
    const std::string_view window = text.substr(start, end - start);
    const std::string_view prefix = start > 0 ? kEllipsis : std::string_view();
    const std::string_view suffix = end < text.size() ? kEllipsis : std::string_view();

    std::vector<SnippetPart> parts;
    const std::vector<Range> ranges = match_ranges(window, terms);
    std::size_t done = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // With the term "plan", the text "see the plan today" gives "see the ", the hit "plan" and
        // " today". keep_edges leaves the spaces at the seams, so the parts can be joined again
        // without gluing words together.
        const std::string_view before = window.substr(done, ranges[i].begin - done);
        if (i == 0) {
            std::string lead = std::string(prefix) + std::string(before);
            if (!lead.empty()) parts.push_back({keep_edges(lead), false});
        } else if (!before.empty()) {
            parts.push_back({keep_edges(before), false});
        }
        std::string hit = collapse(window.substr(ranges[i].begin, ranges[i].end - ranges[i].begin));
        if (!hit.empty()) parts.push_back({std::move(hit), true});
        done = ranges[i].end;
    }
    // The leading ellipsis is added here only when there was no range, as otherwise the first part
    // already carries it.
    std::string rest = (ranges.empty() ? std::string(prefix) : std::string()) + std::string(window.substr(done)) +
                       std::string(suffix);
    if (!trim(rest).empty()) parts.push_back({keep_edges(rest), false});
    return parts;
}

}  // namespace tolvarin::search
