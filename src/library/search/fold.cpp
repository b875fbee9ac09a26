#include "library/search/fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "library/search/fold_table.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// ASCII bytes by what folding does with them; every byte of a longer
// character is a lead or continuation byte.
enum ByteClass : std::uint8_t { kSame, kUpper, kSpace, kMultiByte };

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        if (b >= 0x80) classes[b] = kMultiByte;
        else if (b == ' ' || (b >= '\t' && b <= '\r')) classes[b] = kSpace;
        else if (b >= 'A' && b <= 'Z') classes[b] = kUpper;
        else classes[b] = kSame;
    }
    return classes;
}();

constexpr std::array<char, 128> kAsciiLower = [] {
    std::array<char, 128> lower{};
    for (int b = 0; b < 128; ++b) lower[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    return lower;
}();

bool is_dropped_mark(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D); }

// The UTF-8 bytes of a character, at most four.
struct Utf8 {
    char bytes[U8_MAX_LENGTH] = {};
    std::uint8_t size = 0;
};

Utf8 utf8(char32_t c) {
    Utf8 out;
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(out.bytes, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (!error) out.size = static_cast<std::uint8_t>(n);
    return out;
}

// The full lower-case mapping of one character in the root locale, without
// context (so a capital sigma always gives σ). Outside the conditional rules
// (final sigma, Turkish, Lithuanian) only U+0130 lower-cases to more than one
// character, and the replacement table takes that one first; so the
// one-character mapping is the full one for every character that gets here.
Utf8 lower(char32_t c) { return utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)))); }

// What a character folds to, outside white space.
Utf8 folded_char(char32_t c) {
    if (const std::optional<std::string_view> text = replacement(c)) {
        Utf8 out;
        for (char b : *text) out.bytes[out.size++] = b;
        return out;
    }
    if (is_dropped_mark(c)) return {};
    return lower(c);
}

// Characters of two UTF-8 bytes (the Latin letters with marks and the
// Cyrillic letters that documents are full of) by what they fold to, worked
// out once so that folding them asks neither the table nor ICU.
constexpr char32_t kTwoByteEnd = 0x800;

struct TwoByteFold {
    bool space = false;
    Utf8 text;
};

const std::array<TwoByteFold, kTwoByteEnd>& two_byte_folds() {
    static const std::array<TwoByteFold, kTwoByteEnd> folds = [] {
        std::array<TwoByteFold, kTwoByteEnd> table{};
        for (char32_t c = 0x80; c < kTwoByteEnd; ++c) {
            if (is_white_space(c)) table[c].space = true;
            else table[c].text = folded_char(c);
        }
        return table;
    }();
    return folds;
}

// The folded bytes, with their map when kMapped, written into buffers sized
// for the common case and grown when a character needs more; the result is
// copied out at its exact size, since cached texts live long.
template <bool kMapped>
class Folder {
public:
    explicit Folder(std::size_t source_size) { grow(source_size + source_size / 4 + 16); }

    void text(const char* bytes, std::size_t n, std::uint32_t at) {
        reserve(n);
        for (std::size_t k = 0; k < n; ++k) put(bytes[k], at);
        after_space_ = false;
    }

    void ascii(const unsigned char* bytes, std::size_t from, std::size_t to) {
        reserve(to - from);
        for (std::size_t k = from; k < to; ++k) put(kAsciiLower[bytes[k]], static_cast<std::uint32_t>(k));
        after_space_ = false;
    }

    // One space for a run of white space, none at the start.
    void space(std::uint32_t at) {
        if (size_ == 0 || after_space_) return;
        reserve(1);
        put(' ', at);
        after_space_ = true;
    }

    void finish(std::string& out, std::vector<std::uint32_t>* map) {
        if (size_ > 0 && text_[size_ - 1] == ' ') --size_;
        out.assign(text_.data(), size_);
        if constexpr (kMapped) map->assign(map_.begin(), map_.begin() + static_cast<std::ptrdiff_t>(size_));
    }

private:
    void grow(std::size_t capacity) {
        text_.resize(capacity);
        if constexpr (kMapped) map_.resize(capacity);
    }

    void reserve(std::size_t n) {
        if (size_ + n > text_.size()) grow(std::max(2 * text_.size(), size_ + n));
    }

    void put(char c, std::uint32_t at) {
        text_[size_] = c;
        if constexpr (kMapped) map_[size_] = at;
        ++size_;
    }

    std::string text_;
    std::vector<std::uint32_t> map_;
    std::size_t size_ = 0;
    bool after_space_ = false;
};

template <bool kMapped>
void fold_into(std::string_view source, std::string& out, std::vector<std::uint32_t>* map) {
    const std::array<TwoByteFold, kTwoByteEnd>& two_byte = two_byte_folds();
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    const std::size_t size = source.size();
    Folder<kMapped> folder(size);
    std::size_t offset = 0;
    while (offset < size) {
        const auto start = static_cast<std::uint32_t>(offset);
        const unsigned char byte = bytes[offset];
        const std::uint8_t cls = kByteClass[byte];
        if (cls <= kUpper) {
            // A run of ASCII letters, digits and marks in one go.
            std::size_t end = offset + 1;
            while (end < size && kByteClass[bytes[end]] <= kUpper) ++end;
            folder.ascii(bytes, offset, end);
            offset = end;
            continue;
        }
        if (cls == kSpace) {
            folder.space(start);
            ++offset;
            continue;
        }
        const unsigned char second = offset + 1 < size ? bytes[offset + 1] : 0;
        if (byte >= 0xC2 && byte <= 0xDF && (second & 0xC0) == 0x80) {
            const TwoByteFold& f = two_byte[(static_cast<char32_t>(byte & 0x1F) << 6) | (second & 0x3F)];
            offset += 2;
            if (f.space) folder.space(start);
            else folder.text(f.text.bytes, f.text.size, start);
            continue;
        }
        const char32_t c = text::next_code_point(source, offset).value_or(kReplacementChar);
        if (is_white_space(c)) {
            folder.space(start);
        } else {
            const Utf8 f = folded_char(c);
            folder.text(f.bytes, f.size, start);
        }
    }
    folder.finish(out, map);
}

}  // namespace

FoldedText fold_mapped(std::string_view source) {
    FoldedText folded;
    fold_into<true>(source, folded.text, &folded.map);
    return folded;
}

std::string fold(std::string_view source) {
    std::string out;
    fold_into<false>(source, out, nullptr);
    return out;
}

}  // namespace tolvarin::search
