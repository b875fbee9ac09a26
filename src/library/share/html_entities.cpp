/*
 * Turns one whole character reference into the UTF-8 text it stands for. decode_entity checks the
 * enclosing "&" and ";", sends a body that starts with "#" down the numeric path and looks up
 * anything else by binary search in a table of names. An empty result means the reference is
 * malformed or unknown. A well-formed number that names no character still yields text, the
 * replacement character.
 */
#include "library/share/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tolvarin::share {
namespace {

struct NamedEntity {
    std::string_view name;
    std::string_view text;
};

constexpr NamedEntity kNamed[] = {
#include "library/share/html_entity_table.inc"
};

// Expects a code point up to 0x10FFFF that is no surrogate, which decode_numeric sees to. U+00A9
// takes the two-byte branch: 0xC0 | 2 gives C2 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int digit_value(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode_numeric(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    // Covers both "&#;" and "&#x;", which have no digits.
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        // Saturate: every value past the last code point means the same.
        value = std::min<std::uint32_t>(value * base + d, 0x110000);
    }
    if (value == 0 || (value >= 0xD800 && value < 0xE000) || value >= 0x110000) {
        return std::string(kReplacementCharacter);
    }
    std::string out;
    append_utf8(out, value);
    return out;
}

}  // namespace

std::optional<std::string> decode_entity(std::string_view reference) {
    if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';') return std::nullopt;
    const std::string_view body = reference.substr(1, reference.size() - 2);
    // The size check above leaves at least one byte in the body, so front() is valid.
    if (body.front() == '#') return decode_numeric(body.substr(1));
    // The binary search below needs this order; an entry out of place stops the build.
    static_assert(std::ranges::is_sorted(kNamed, {}, &NamedEntity::name));
    const auto it = std::ranges::lower_bound(kNamed, body, {}, &NamedEntity::name);
    if (it == std::end(kNamed) || it->name != body) return std::nullopt;
    return std::string(it->text);
}

}  // namespace tolvarin::share
