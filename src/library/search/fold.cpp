#include "library/search/fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "library/search/byte_words.h"
#include "library/search/fold_table.h"
#include "library/search/white_space.h"

namespace tolvarin::search {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// ASCII bytes by what folding does with them.
enum ByteClass : std::uint8_t { kSame, kUpper, kSpace };

constexpr std::array<std::uint8_t, 128> kByteClass = [] {
    std::array<std::uint8_t, 128> classes{};
    for (int b = 0; b < 128; ++b) {
        if (b == ' ' || (b >= '\t' && b <= '\r')) classes[b] = kSpace;
        else if (b >= 'A' && b <= 'Z') classes[b] = kUpper;
        else classes[b] = kSame;
    }
    return classes;
}();

// What an ASCII byte folds to: letters lower-cased, white space as a space.
constexpr std::array<char, 128> kAsciiFold = [] {
    std::array<char, 128> folded{};
    for (int b = 0; b < 128; ++b) {
        if (kByteClass[b] == kSpace) folded[b] = ' ';
        else folded[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    }
    return folded;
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

// Folds the ASCII bytes at the start of the eight at `in` in one go, when
// that is simple: printable characters and single spaces, with no space
// first when `no_space_first`. Writes eight bytes to `out` (room for them is
// kept) and answers how many of them count; 0 when the bytes need a look
// one at a time. Documents are mostly short words between single spaces,
// and a byte at a time was most of what searching a new document cost.
[[gnu::always_inline]] inline std::size_t ascii_block(const unsigned char* in, char* out, bool no_space_first) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    std::uint64_t w = 0;
    std::memcpy(&w, in, 8);
    const std::uint64_t high = w & kHighBits;
    const std::size_t n = high ? static_cast<std::size_t>(std::countr_zero(high)) / 8 : 8;
    if (n == 0) return 0;
    const std::uint64_t counted = n == 8 ? kHighBits : kHighBits & ((std::uint64_t{1} << (8 * n)) - 1);
    // Control characters, tab to carriage return among them: bits 5 and 6 clear.
    if (zero_bytes(w & (0x60 * kEachByte)) & counted) return 0;
    const std::uint64_t spaces = bytes_equal(w, ' ') & counted;
    if ((spaces & (spaces << 8)) != 0 || (no_space_first && (spaces & 0x80) != 0)) return 0;
    // Capital letters, 'A' to 'Z', get bit 5.
    const std::uint64_t at_least_a = (w & kLowBits) + (0x3F * kEachByte);
    const std::uint64_t above_z = (w & kLowBits) + (0x25 * kEachByte);
    const std::uint64_t capitals = at_least_a & ~above_z & kHighBits;
    const std::uint64_t lowered = w | (capitals >> 2);
    std::memcpy(out, &lowered, 8);
    return n;
}

// The folded bytes, with their map when kMapped, written into buffers sized
// for the common case and grown when a character needs more; the result is
// copied out at its exact size, since cached texts live long.
template <bool kMapped>
class Folder {
public:
    // Two-byte characters fold to at most three bytes, the rest to no more
    // than they take, so this is enough unless bytes that are not UTF-8 turn
    // into replacement characters.
    explicit Folder(std::size_t source_size) { grow(source_size + source_size / 2 + kSlack); }

    void text(const char* bytes, std::size_t n, std::uint32_t at) {
        reserve(n);
        for (std::size_t k = 0; k < n; ++k) put(bytes[k], at);
        after_space_ = false;
    }

    // Folds the run of ASCII and two-byte characters that starts at `from`;
    // answers where it ends. Written through local pointers: stores through
    // a char pointer could alias the members, which the compiler would then
    // reload for every byte.
    std::size_t run(const unsigned char* bytes, std::size_t from, std::size_t size,
                    const std::array<TwoByteFold, kTwoByteEnd>& two_byte) {
        reserve((size - from) + (size - from) / 2 + kSlack);
        char* const begin = text_.get();
        char* out = begin + size_;
        std::uint32_t* map = nullptr;
        if constexpr (kMapped) map = map_.get() + size_;
        bool after_space = after_space_;
        std::size_t k = from;
        while (k < size) {
            const unsigned char byte = bytes[k];
            const auto at = static_cast<std::uint32_t>(k);
            if (byte < 0x80 && k + 8 <= size) {
                const std::size_t n = ascii_block(bytes + k, out, after_space || out == begin);
                if (n > 0) {
                    if constexpr (kMapped) {
                        for (std::size_t i = 0; i < n; ++i) *map++ = static_cast<std::uint32_t>(k + i);
                    }
                    after_space = out[n - 1] == ' ';
                    out += n;
                    k += n;
                    continue;
                }
            }
            if (byte < 0x80) {
                ++k;
                if (kByteClass[byte] != kSpace) {
                    *out++ = kAsciiFold[byte];
                    if constexpr (kMapped) *map++ = at;
                    after_space = false;
                } else if (!after_space && out != begin) {
                    *out++ = ' ';
                    if constexpr (kMapped) *map++ = at;
                    after_space = true;
                }
                continue;
            }
            const unsigned char second = k + 1 < size ? bytes[k + 1] : 0;
            if (byte < 0xC2 || byte > 0xDF || (second & 0xC0) != 0x80) break;
            const TwoByteFold& f = two_byte[(static_cast<char32_t>(byte & 0x1F) << 6) | (second & 0x3F)];
            k += 2;
            if (f.space) {
                if (after_space || out == begin) continue;
                *out++ = ' ';
                if constexpr (kMapped) *map++ = at;
                after_space = true;
                continue;
            }
            std::memcpy(out, f.text.bytes, sizeof f.text.bytes);
            out += f.text.size;
            if constexpr (kMapped) {
                for (std::uint8_t i = 0; i < f.text.size; ++i) *map++ = at;
            }
            after_space = false;
        }
        size_ = static_cast<std::size_t>(out - begin);
        after_space_ = after_space;
        return k;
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
        out.assign(text_.get(), size_);
        if constexpr (kMapped) map->assign(map_.get(), map_.get() + size_);
    }

private:
    // Room for one character's bytes written whole.
    static constexpr std::size_t kSlack = 16;

    void grow(std::size_t capacity) {
        auto text = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(text.get(), text_.get(), size_);
        text_ = std::move(text);
        if constexpr (kMapped) {
            auto map = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
            if (size_ > 0) std::memcpy(map.get(), map_.get(), size_ * sizeof(std::uint32_t));
            map_ = std::move(map);
        }
        capacity_ = capacity;
    }

    void reserve(std::size_t n) {
        if (size_ + n > capacity_) grow(std::max(2 * capacity_, size_ + n));
    }

    void put(char c, std::uint32_t at) {
        text_[size_] = c;
        if constexpr (kMapped) map_[size_] = at;
        ++size_;
    }

    std::unique_ptr<char[]> text_;
    std::unique_ptr<std::uint32_t[]> map_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    bool after_space_ = false;
};

template <bool kMapped>
void fold_into(std::string_view source, std::string& out, std::vector<std::uint32_t>* map) {
    const std::array<TwoByteFold, kTwoByteEnd>& two_byte = two_byte_folds();
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    Folder<kMapped> folder(source.size());
    std::size_t offset = 0;
    while ((offset = folder.run(bytes, offset, source.size(), two_byte)) < source.size()) {
        // Characters of three or four bytes, and bytes that are not UTF-8.
        const auto start = static_cast<std::uint32_t>(offset);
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
