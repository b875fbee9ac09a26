/*
 * Parses a version text and ranks two parsed versions. Parsing peels off the build part, then the
 * pre-release part, and requires exactly three numbers in what remains. Both directions share
 * numeric_part: the parser uses it to refuse bad numbers, the comparison to tell numeric
 * identifiers from words.
 */
#include "shell/config/semantic_version.h"

#include <charconv>
#include <tuple>

namespace tolvarin::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The whole text must be digits that fit 64 bits: "0" passes, while "01", "+1" and "1a" give
// nothing.
std::optional<std::uint64_t> numeric_part(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated identifiers, none empty.
bool valid_identifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!is_identifier_char(c)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The plus is looked for before the dash because a build part may itself hold dashes:
    // "1.0.0+a-b" has the build "a-b" and no pre-release.
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = text.find('.', start);
        bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto number = numeric_part(text.substr(start, last ? std::string_view::npos : dot - start));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        start = dot + 1;
    }
    return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // True ranks above false, so the side without a pre-release wins: 1.0.0 is above 1.0.0-rc. Two
    // empty ones are equal.
    if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
    std::string_view left = a.pre_release;
    std::string_view right = b.pre_release;
    while (true) {
        const std::string_view l = left.substr(0, left.find('.'));
        const std::string_view r = right.substr(0, right.find('.'));
        const auto ln = numeric_part(l);
        const auto rn = numeric_part(r);
        std::strong_ordering c = std::strong_ordering::equal;
        if (ln && rn) {
            c = *ln <=> *rn;
        } else if (ln || rn) {
            c = ln ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = l <=> r;
        }
        if (c != 0) return c;
        const bool left_done = l.size() == left.size();
        const bool right_done = r.size() == right.size();
        // All identifiers so far were equal, so the list that ends first is the lower one: "alpha"
        // against "alpha.1" compares false with true and gives less. If both end here, they are
        // equal.
        if (left_done || right_done) return right_done <=> left_done;
        left.remove_prefix(l.size() + 1);
        right.remove_prefix(r.size() + 1);
    }
}

}  // namespace tolvarin::shell
