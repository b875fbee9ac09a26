#include "pipeline/openai/best_of.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core/text/alphanumeric.h"
#include "core/text/unicode.h"

namespace tolvarin::pipeline::best_of {
namespace {

bool is_blank(std::string_view s) { return text::trim_white_space(s).empty(); }

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Every comparison's work in this process, for tests to see what a choice cost.
std::atomic<std::uint64_t> comparison_steps_so_far{0};

// The exact word edit distance costs the product of the two lengths, and an
// answer can be as long as the HTTP client takes: days of work on a 32 MiB
// answer, for a choice that takes a millisecond on speech. So the distance is
// taken over the edit paths that stay within a drift of words of the straight
// line from the start of both lists to their ends, which costs the longer
// length times the band's width. A path of cost d strays at most d words from
// that line, so whenever the distance is at most the drift the band holds the
// best paths and the answer is exact; past it the answer is the cheapest path
// in the band (never below the distance, never above the longer length): the
// words two answers disagree in once aligned, still a fair measure of how far
// apart they are, which is all the choice needs. The drift is as wide as a
// fixed amount of work for each pair allows, so answers of the length a piece
// of speech gives (up to about a thousand words each) are compared whole, at
// their exact distance; only answers far longer than speech, which a service
// stuck repeating itself or sending garbage gives, are held to the narrowest
// drift. That one still lets an answer that missed or added a few words stay
// aligned with the others.
constexpr std::uint64_t kStepsForEachPair = std::uint64_t{1} << 24;
constexpr std::size_t kNarrowestDrift = 8;

std::uint64_t bytes_of(std::span<const std::string> words) {
    std::uint64_t bytes = 0;
    for (const std::string& word : words) bytes += word.size();
    return bytes;
}

// A step for each cell of the band, and for each byte read comparing two
// words (only words of the same length are read), stays within
// (2 × drift + 1) × (the longer list's words and bytes), which this drift
// keeps within 2 × kNarrowestDrift + 1 steps for each word and byte of the
// two lists plus twice kStepsForEachPair.
std::size_t drift_for(std::span<const std::string> a, std::span<const std::string> b) {
    const std::uint64_t size = a.size() + b.size() + bytes_of(a) + bytes_of(b);
    const std::uint64_t affordable = kStepsForEachPair / std::max<std::uint64_t>(size, 1);
    return static_cast<std::size_t>(std::max<std::uint64_t>(kNarrowestDrift, affordable));
}

// Levenshtein distance over whole words, on the paths within `drift` of the
// line from (0, 0) to the ends; `rows` is the list with at least as many
// words, so that the band moves at most one column from a row to the next.
std::size_t banded_distance(std::span<const std::string> rows, std::span<const std::string> columns,
                            std::size_t drift, std::uint64_t& steps) {
    const std::size_t n = rows.size();
    const std::size_t m = columns.size();
    if (m == 0) return n;
    drift = std::clamp<std::size_t>(drift, 1, m);
    constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max() / 2;
    // A row's cells from its first column `lo` on, at positions 1 on, with a
    // cell outside the band on either side, so that the next row reads no
    // value left over from an older one.
    std::vector<std::size_t> previous(std::min(m, 2 * drift) + 3, kOutside);
    std::vector<std::size_t> current(previous.size(), kOutside);
    std::size_t previous_lo = 0;
    std::size_t hi = drift;
    for (std::size_t j = 0; j <= hi; ++j) previous[j + 1] = j;
    steps += hi + 1;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t line_floor = i * m / n;
        const std::size_t line_ceil = (i * m + n - 1) / n;
        const std::size_t lo = line_ceil > drift ? line_ceil - drift : 0;
        hi = std::min(m, line_floor + drift);
        const std::string& word = rows[i - 1];
        current[0] = kOutside;
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::size_t above = j - previous_lo + 1;
            std::size_t best = std::min(previous[above], current[j - lo]) + 1;
            if (j > 0) {
                const std::string& other = columns[j - 1];
                bool same = false;
                if (word.size() == other.size()) {
                    steps += word.size();
                    same = word == other;
                }
                best = std::min(best, previous[above - 1] + (same ? 0 : 1));
            }
            current[j - lo + 1] = best;
        }
        current[hi - lo + 2] = kOutside;
        steps += hi - lo + 1;
        std::swap(previous, current);
        previous_lo = lo;
    }
    return previous[m - previous_lo + 1];
}

std::size_t edit_distance(std::span<const std::string> a, std::span<const std::string> b) {
    std::uint64_t steps = 0;
    const std::size_t drift = drift_for(a, b);
    const std::size_t distance =
        a.size() >= b.size() ? banded_distance(a, b, drift, steps) : banded_distance(b, a, drift, steps);
    comparison_steps_so_far.fetch_add(steps, std::memory_order_relaxed);
    return distance;
}

}  // namespace

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t word_start = 0;
    std::size_t offset = 0;
    auto close_word = [&](std::size_t end) {
        if (end > word_start) out.push_back(text::to_lower(s.substr(word_start, end - word_start)));
    };
    while (offset < s.size()) {
        const std::size_t at = offset;
        const std::optional<char32_t> c = text::next_code_point(s, offset);
        if (!c || !text::is_alphanumeric(*c)) {
            close_word(at);
            word_start = offset;
        }
    }
    close_word(s.size());
    return out;
}

double similarity(std::span<const std::string> a, std::span<const std::string> b) {
    const std::size_t longest = std::max(a.size(), b.size());
    if (longest == 0) return 1.0;
    return 1.0 - static_cast<double>(edit_distance(a, b)) / static_cast<double>(longest);
}

std::optional<std::size_t> select(std::span<const Candidate> candidates) {
    if (candidates.empty()) return std::nullopt;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!is_blank(candidates[i].text)) kept.push_back(i);
    }
    if (kept.empty()) return 0;

    std::vector<double> scores(kept.size(), 0.0);
    const bool all_logprobs = std::ranges::all_of(kept, [&](std::size_t i) {
        return candidates[i].logprobs.has_value() && !candidates[i].logprobs->empty();
    });
    if (all_logprobs) {
        for (std::size_t k = 0; k < kept.size(); ++k) scores[k] = mean(*candidates[kept[k]].logprobs);
    } else {
        std::vector<std::vector<std::string>> word_lists;
        word_lists.reserve(kept.size());
        for (std::size_t i : kept) word_lists.push_back(words(candidates[i].text));
        // Similarity is symmetric, so each pair is compared once; each score
        // still sums over the others in their order, so that candidates that
        // agree alike get equal scores to the last bit and the earlier wins.
        std::vector<std::vector<double>> similarities(kept.size(), std::vector<double>(kept.size(), 0.0));
        for (std::size_t k = 0; k < kept.size(); ++k) {
            for (std::size_t other = k + 1; other < kept.size(); ++other) {
                similarities[k][other] = similarities[other][k] = similarity(word_lists[k], word_lists[other]);
            }
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            for (std::size_t other = 0; other < kept.size(); ++other) {
                if (other != k) scores[k] += similarities[k][other];
            }
        }
    }

    std::size_t best = 0;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        if (scores[k] > scores[best]) best = k;
    }
    return kept[best];
}

std::uint64_t comparison_steps() { return comparison_steps_so_far.load(std::memory_order_relaxed); }

std::string join(std::span<const std::string> texts) {
    std::string out;
    for (const std::string& t : texts) {
        const std::string_view trimmed = text::trim_white_space(t);
        if (trimmed.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += trimmed;
    }
    return out;
}

}  // namespace tolvarin::pipeline::best_of
