#include "core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tolvarin::text {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

const std::uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// ICU's string functions count in int32_t.
bool fits_icu(std::size_t n) { return n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4); }

std::u16string to_utf16(std::string_view s) {
    std::u16string out(s.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()), &length,
                         s.data(), static_cast<std::int32_t>(s.size()), kReplacement, nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string to_utf8(const std::u16string& s) {
    std::string out(s.size() * 3, '\0');  // a UTF-16 unit never takes more than three UTF-8 bytes
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(s.data()), static_cast<std::int32_t>(s.size()), kReplacement,
                       nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Runs an ICU function that writes UTF-16 into `dst` and answers its length,
// growing the buffer once when ICU says it needs more. Nothing on failure.
template <class Write>
std::optional<std::u16string> written(std::size_t guess, Write write) {
    std::u16string dst(guess, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const std::int32_t length = write(dst, err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            dst.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(err)) return std::nullopt;
        dst.resize(static_cast<std::size_t>(length));
        return dst;
    }
    return std::nullopt;
}

UChar* units(std::u16string& s) { return reinterpret_cast<UChar*>(s.data()); }
const UChar* units(const std::u16string& s) { return reinterpret_cast<const UChar*>(s.data()); }
std::int32_t count(const std::u16string& s) { return static_cast<std::int32_t>(s.size()); }

using CaseMap = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view s, CaseMap map) {
    if (!fits_icu(s.size())) return lossy_utf8(s);
    const std::u16string src = to_utf16(s);
    // The root locale: no Turkish or Lithuanian special rules, whatever the
    // user's own locale is.
    const auto mapped = written(src.size(), [&](std::u16string& dst, UErrorCode& err) {
        return map(units(dst), count(dst), units(src), count(src), "", &err);
    });
    return mapped ? to_utf8(*mapped) : lossy_utf8(s);
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view s, std::size_t& offset) {
    const std::uint8_t* p = bytes_of(s);
    const std::size_t length = s.size();
    UChar32 c = 0;
    U8_NEXT(p, offset, length, c);
    if (c < 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool is_control_or_format(char32_t c) {
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool is_hidden_in_message(char32_t c) {
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
           type == U_PARAGRAPH_SEPARATOR;
}

bool is_unassigned_or_private(char32_t c) {
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR;
}

std::string printable(std::string_view s) { return printable(s, is_hidden_in_message); }

std::string printable(std::string_view s, bool (*named)(char32_t)) {
    const std::string valid = lossy_utf8(s);
    std::string out;
    std::size_t offset = 0;
    while (offset < valid.size()) {
        const std::size_t start = offset;
        const std::optional<char32_t> c = next_code_point(valid, offset);
        if (c && named(*c)) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(*c));
            out += code;
            continue;
        }
        out.append(valid, start, offset - start);
    }
    return out;
}

std::string echoed(std::string_view s) {
    // Cut before anything else, so a long value costs no more than a short one.
    std::size_t offset = 0;
    for (std::size_t n = 0; n < kEchoChars && offset < s.size(); ++n) next_code_point(s, offset);
    std::string out = printable(s.substr(0, offset));
    if (offset < s.size()) out += "\u2026";
    return out;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = s.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < s.size()) {
        const std::size_t start = offset;
        const std::optional<char32_t> c = next_code_point(s, offset);
        if (c && is_white_space(*c)) continue;
        if (begin == s.size()) begin = start;
        end = offset;
    }
    if (begin >= end) return s.substr(0, 0);
    return s.substr(begin, end - begin);
}

bool is_trimmed(std::string_view s) { return trim_white_space(s).size() == s.size(); }

std::string to_lower(std::string_view s) { return map_case(s, u_strToLower); }

std::string to_upper(std::string_view s) { return map_case(s, u_strToUpper); }

std::string to_nfc(std::string_view s) {
    if (!fits_icu(s.size())) return lossy_utf8(s);
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err)) return lossy_utf8(s);
    const std::u16string src = to_utf16(s);
    // Composing rarely grows a text; the few characters that decompose are
    // covered by the second try.
    const auto composed = written(src.size() + 16, [&](std::u16string& dst, UErrorCode& status) {
        return unorm2_normalize(nfc, units(src), count(src), units(dst), count(dst), &status);
    });
    return composed ? to_utf8(*composed) : lossy_utf8(s);
}

bool is_blank_looking(char32_t c) {
    constexpr char32_t kBrailleBlank = 0x2800;
    const auto u = static_cast<UChar32>(c);
    if (c == kBrailleBlank || u_isUWhiteSpace(u) || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
        return true;
    }
    const std::int8_t type = u_charType(u);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

namespace {

// The end of the run of ASCII bytes from `offset`, looked at eight bytes at
// a time: documents are mostly ASCII, and decoding them a character at a
// time dominated reading them.
std::size_t skip_ascii(std::string_view bytes, std::size_t offset) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (offset + 8 <= bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + offset, 8);
        if (word & kHighBits) {
            // Straight to the first byte with its high bit set.
            if constexpr (std::endian::native == std::endian::little) {
                return offset + static_cast<std::size_t>(std::countr_zero(word & kHighBits)) / 8;
            }
            break;
        }
        offset += 8;
    }
    while (offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) < 0x80) ++offset;
    return offset;
}

// The end of the stretch from `offset` that holds only ASCII and valid
// two-byte characters, looked at eight bytes at a time without a branch per
// character: text in languages with accents has one every few bytes, and
// stopping at each cost more than the rest of the check. The stretch ends
// at a character start, before the eight bytes that hold something else.
std::size_t skip_two_byte_text(std::string_view bytes, std::size_t offset) {
    if constexpr (std::endian::native != std::endian::little) return offset;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of the first byte when the last eight ended with a lead.
    std::uint64_t carry = 0;
    while (offset + 8 <= bytes.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + offset, 8);
        const std::uint64_t high = w & kHighBits;
        if ((high | carry) == 0) {
            offset += 8;
            continue;
        }
        // Per byte, in its high bit: 10xxxxxx continuation, 110xxxxx lead;
        // C0 and C1 leads would be overlong (their bits 1 to 4 are clear).
        const std::uint64_t continuation = high & ~(w << 1);
        const std::uint64_t lead = high & (w << 1) & ~(w << 2);
        const std::uint64_t payload = w & (0x1E * 0x0101010101010101ull);
        const std::uint64_t overlong = ~(((payload & kLowBits) + kLowBits) | payload | kLowBits) & lead;
        const std::uint64_t other = high & ~(lead | continuation);
        if ((other | overlong | (continuation ^ ((lead << 8) | carry))) != 0) break;
        carry = (lead >> 56) & 0x80;
        offset += 8;
    }
    // Back to the lead that the next bytes were to finish.
    return carry != 0 ? offset - 1 : offset;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t offset = 0;
    while ((offset = skip_two_byte_text(bytes, offset)) < bytes.size()) {
        // What stopped the stretch, a character at a time past those eight bytes.
        const std::size_t past = std::min(bytes.size(), offset + 9);
        while (offset < past) {
            if (static_cast<unsigned char>(bytes[offset]) < 0x80) {
                ++offset;
            } else if (!next_code_point(bytes, offset)) {
                return false;
            }
        }
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t ascii_end = skip_ascii(bytes, offset);
        out.append(bytes.substr(offset, ascii_end - offset));
        offset = ascii_end;
        if (offset >= bytes.size()) break;
        const std::size_t start = offset;
        if (next_code_point(bytes, offset)) {
            out.append(bytes.substr(start, offset - start));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

}  // namespace tolvarin::text
