/*
 * Walks UTF-8 text one code point at a time to trim and check it. Trimming, the white space and
 * control checks and the validity check step by the length that decode_at returns, which is at
 * least 1, so their loops end even on malformed bytes. Lower-casing and number parsing go byte by
 * byte instead, because they concern ASCII alone. Nothing here keeps state between calls.
 */
#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// `at` must be below s.size(), since the first byte is read unchecked. For the bytes C3 A9 the
// lead byte leaves 3 and the next adds its low six bits: (3 << 6) | 0x29 = 0xE9, length 2. A fault
// takes up one byte, so the caller resumes at the very next one.
Decoded decode_at(std::string_view s, std::size_t at) {
    auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return {b0, 1};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0 and C1 could only begin overlong forms, and F5 and up would go past U+10FFFF, so none of
    // them counts as a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (at + length > s.size()) return {kReplacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        auto b = static_cast<unsigned char>(s[at + i]);
        if (!is_continuation(b)) return {kReplacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {kReplacement, 1};
    return {cp, length};
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        Decoded d = decode_at(s, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    // Scan forward: UTF-8 cannot be decoded reliably from the end.
    std::size_t end = begin;
    // end moves past each character that is not white space, so inner spaces stay: "a b " ends at
    // 3. For text of white space alone end stays at begin, and the result is empty.
    for (std::size_t at = begin; at < s.size();) {
        Decoded d = decode_at(s, at);
        at += d.length;
        if (!is_white_space(d.code_point)) end = at;
    }
    return s.substr(begin, end - begin);
}

bool has_white_space_or_control(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        Decoded d = decode_at(s, at);
        if (is_white_space(d.code_point) || is_control(d.code_point)) return true;
        at += d.length;
    }
    return false;
}

bool has_control(std::string_view s, std::string_view allowed) {
    for (std::size_t at = 0; at < s.size();) {
        Decoded d = decode_at(s, at);
        // Only code points below 0x80 are looked up in `allowed`: cut down to a char, a C1 control
        // would be compared as a lone byte.
        if (is_control(d.code_point) &&
            !(d.code_point < 0x80 && allowed.find(static_cast<char>(d.code_point)) != std::string_view::npos)) {
            return true;
        }
        at += d.length;
    }
    return false;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        Decoded d = decode_at(s, at);
        // U+FFFD itself is three bytes long; the one-byte form marks a fault.
        if (d.code_point == kReplacement && d.length == 1) return false;
        at += d.length;
    }
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<unsigned> parse_decimal(std::string_view s, unsigned max, bool plus_allowed) {
    if (plus_allowed && s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long text cannot run the value up: with max 65535,
        // "65536" is refused at its fifth digit, while "0080" gives 80.
        if (value > max) return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

}  // namespace tolvarin::proxy::text
