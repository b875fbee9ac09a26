/*
 * Splits a query into terms in one pass from left to right. Each round skips white space, looks at
 * one code point to tell a phrase from a word, and cuts the raw piece out of the query. The piece
 * is then folded, stripped and kept unless it is empty or already there.
 */
#include "library/search/query.h"

#include <algorithm>

#include "core/text/unicode.h"
#include "library/search/fold.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

// U+201C stands in both sets, since it opens a phrase in one quoting style and closes it in
// another.
bool opens_phrase(char32_t c) { return c == U'"' || c == U'\u201c' || c == U'\u201e'; }
bool closes_phrase(char32_t c) { return c == U'"' || c == U'\u201c' || c == U'\u201d'; }

// The term text of a folded word or phrase: no quote characters at its ends
// and no white space.
std::string_view strip_quotes(std::string_view folded) {
    while (!folded.empty() && folded.front() == '"') folded.remove_prefix(1);
    while (!folded.empty() && folded.back() == '"') folded.remove_suffix(1);
    // Trimmed after the quotes, as a phrase may have white space just inside them.
    return trim(folded);
}

}  // namespace

std::vector<std::string> parse_query(std::string_view query) {
    std::vector<std::string> terms;
    std::size_t i = 0;
    while (true) {
        while (i < query.size()) {
            const std::size_t n = space_at(query, i);
            if (n == 0) break;
            i += n;
        }
        if (i >= query.size()) break;

        std::size_t next = i;
        const char32_t first = text::next_code_point(query, next).value_or(0);
        std::string_view piece;
        if (opens_phrase(first)) {
            const std::size_t start = next;
            std::size_t at = start;
            // A phrase that is never closed runs to the end of the query.
            std::size_t end = query.size();
            std::size_t after = query.size();
            while (at < query.size()) {
                std::size_t past = at;
                const char32_t c = text::next_code_point(query, past).value_or(0);
                if (closes_phrase(c)) {
                    end = at;
                    after = past;
                    break;
                }
                at = past;
            }
            piece = query.substr(start, end - start);
            i = after;
        } else {
            std::size_t end = i;
            // Only white space ends a word, so a quote inside it opens no phrase: ab"c d" gives
            // the pieces ab"c and d".
            while (end < query.size() && space_at(query, end) == 0) {
                std::size_t past = end;
                text::next_code_point(query, past);
                end = past;
            }
            piece = query.substr(i, end - i);
            i = end;
        }

        const std::string folded = fold(piece);
        // A view into `folded`, which must outlive it; `emplace_back` makes the copy that is kept.
        const std::string_view term = strip_quotes(folded);
        if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) terms.emplace_back(term);
    }
    return terms;
}

}  // namespace tolvarin::search
