#include "pipeline/local/find_loop.h"

#include <string>
#include <vector>

#include "core/text/unicode.h"

namespace tolvarin::pipeline::local {
namespace {

constexpr std::size_t kMaxBlock = 6;
// A block whose lines are all shorter than this is not taken for a loop:
// "ok" four times may well be meant.
constexpr std::size_t kMinLineChars = 4;

struct Record {
    std::size_t offset;
    std::string line;
};

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Digit runs as one "#", whitespace runs as one blank, none at the ends.
std::string normalize(std::string_view line) {
    const std::string_view trimmed = text::trim_white_space(line);
    std::string hashed;
    for (char c : trimmed) {
        if (c >= '0' && c <= '9') {
            if (!hashed.empty() && hashed.back() == '#') continue;
            hashed += '#';
        } else {
            hashed += c;
        }
    }
    std::string out;
    bool pending_blank = false;
    std::size_t offset = 0;
    while (offset < hashed.size()) {
        const std::size_t start = offset;
        const std::optional<char32_t> c = text::next_code_point(hashed, offset);
        if (c && text::is_white_space(*c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out.append(hashed, start, offset - start);
    }
    return out;
}

std::vector<Record> records(std::string_view text) {
    std::vector<Record> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = normalize(text.substr(start, end - start));
        if (!line.empty()) out.push_back({start, std::move(line)});
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::size_t> find_loop(std::string_view text) {
    std::vector<Record> recs = records(text);
    if (recs.empty()) return std::nullopt;
    recs.pop_back();  // the line being written when the answer was cut
    const std::size_t n = recs.size();
    const auto same = [&](std::size_t a, std::size_t b) { return recs[a].line == recs[b].line; };

    for (std::size_t j = 1; j <= kMaxBlock; ++j) {
        const std::size_t copies = j == 1 ? 4 : 3;
        if (n < copies * j) continue;
        const std::size_t s = n - copies * j;
        bool all_short = true;
        for (std::size_t i = s; i < s + j; ++i) all_short = all_short && char_count(recs[i].line) < kMinLineChars;
        if (all_short) continue;
        bool repeats = true;
        for (std::size_t m = s; m + j < n && repeats; ++m) repeats = same(m, m + j);
        if (!repeats) continue;
        // Earlier copies of the same block belong to the loop too.
        std::size_t o = s;
        while (o > 0 && same(o - 1, o - 1 + j)) --o;
        return recs[o + j].offset;
    }
    return std::nullopt;
}

}  // namespace tolvarin::pipeline::local
