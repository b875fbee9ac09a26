#include "pipeline/openai/best_of.h"

#include <algorithm>
#include <numeric>

#include "core/text/alphanumeric.h"
#include "core/text/unicode.h"

namespace tolvarin::pipeline::best_of {
namespace {

bool is_blank(std::string_view s) { return text::trim_white_space(s).empty(); }

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Levenshtein distance over whole words, with two rows.
std::size_t edit_distance(std::span<const std::string> a, std::span<const std::string> b) {
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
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
        for (std::size_t k = 0; k < kept.size(); ++k) {
            for (std::size_t other = 0; other < kept.size(); ++other) {
                if (other != k) scores[k] += similarity(word_lists[k], word_lists[other]);
            }
        }
    }

    std::size_t best = 0;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        if (scores[k] > scores[best]) best = k;
    }
    return kept[best];
}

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
