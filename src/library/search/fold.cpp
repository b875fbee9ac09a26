#include "library/search/fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>

#include "core/text/unicode.h"
#include "library/search/fold_table.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// ASCII bytes that fold to themselves: everything but white space and
// capital letters.
bool folds_to_itself(unsigned char b) { return b < 0x80 && !(b >= 'A' && b <= 'Z') && b != ' ' && !(b >= '\t' && b <= '\r'); }

bool is_dropped_mark(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D); }

void append_utf8(std::string& out, char32_t c) {
    char buf[U8_MAX_LENGTH];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (!error) out.append(buf, static_cast<std::size_t>(n));
}

// The full lower-case mapping of one character in the root locale, without
// context (so a capital sigma always gives σ). Outside the conditional rules
// (final sigma, Turkish, Lithuanian) only U+0130 lower-cases to more than one
// character, and the replacement table takes that one first; so the
// one-character mapping is the full one for every character that gets here.
void append_lower(std::string& out, char32_t c) {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

// Writes the folded text, and the map when one is given. One pass; the
// map gets one entry per byte written, all carrying the source offset.
void fold_into(std::string_view source, std::string& out, std::vector<std::uint32_t>* map) {
    out.reserve(source.size());
    if (map) map->reserve(source.size());
    bool after_space = false;
    std::size_t offset = 0;
    while (offset < source.size()) {
        const std::size_t start = offset;
        const auto byte = static_cast<unsigned char>(source[offset]);
        const std::size_t before = out.size();
        if (folds_to_itself(byte)) {
            // A run of such bytes is copied whole, its map entries in one go.
            std::size_t end = offset + 1;
            while (end < source.size() && folds_to_itself(static_cast<unsigned char>(source[end]))) ++end;
            out.append(source.substr(offset, end - offset));
            if (map) {
                for (std::size_t i = offset; i < end; ++i) map->push_back(static_cast<std::uint32_t>(i));
            }
            offset = end;
            after_space = false;
            continue;
        }
        if (byte < 0x80) {
            ++offset;
            if (is_ascii_white_space(byte)) {
                if (!out.empty() && !after_space) {
                    out.push_back(' ');
                    if (map) map->push_back(static_cast<std::uint32_t>(start));
                    after_space = true;
                }
                continue;
            }
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : static_cast<char>(byte));
        } else {
            char32_t c = 0;
            const auto second = offset + 1 < source.size() ? static_cast<unsigned char>(source[offset + 1]) : 0;
            if (byte >= 0xC2 && byte <= 0xDF && (second & 0xC0) == 0x80) {
                // Two-byte characters, most accented letters, decoded here.
                c = (static_cast<char32_t>(byte & 0x1F) << 6) | (second & 0x3F);
                offset += 2;
            } else {
                c = text::next_code_point(source, offset).value_or(kReplacementChar);
            }
            if (is_white_space(c)) {
                if (!out.empty() && !after_space) {
                    out.push_back(' ');
                    if (map) map->push_back(static_cast<std::uint32_t>(start));
                    after_space = true;
                }
                continue;
            }
            if (const std::optional<std::string_view> text = replacement(c)) {
                out.append(*text);
            } else if (!is_dropped_mark(c)) {
                append_lower(out, c);
            }
        }
        after_space = false;
        if (map) map->insert(map->end(), out.size() - before, static_cast<std::uint32_t>(start));
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
        if (map) map->pop_back();
    }
}

}  // namespace

FoldedText fold_mapped(std::string_view source) {
    FoldedText folded;
    fold_into(source, folded.text, &folded.map);
    return folded;
}

std::string fold(std::string_view source) {
    std::string out;
    fold_into(source, out, nullptr);
    return out;
}

}  // namespace tolvarin::search
