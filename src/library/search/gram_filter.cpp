#include "library/search/gram_filter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvarin::search {
namespace {

// A bit for every two to four bytes of text (a power of two, a 32nd to a
// 16th of its size): in ordinary text about one run in ten is new, so at
// most about a third of the bits are set; a word of six letters (four runs)
// that is not in the text is then let through about once in a hundred
// texts, one of three letters one time in three.
constexpr std::size_t kTextBytesPerBit = 2;
constexpr std::size_t kMinBits = 128;

// The run of three bytes at `p`, first byte lowest.
inline std::uint32_t run_at(const unsigned char* p) { return p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16); }

// The bit of a run: the top bits of a hash that mixes every bit of the
// run into them (a multiplication alone leaves runs that differ in a letter
// or two on related bits, and lets through three times as many words).
inline std::uint64_t bit_of(std::uint32_t run, int shift) {
    std::uint32_t h = run * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    return h >> shift;
}

}  // namespace

GramFilter::GramFilter(std::string_view folded) {
    const std::size_t bits = std::bit_floor(std::max(kMinBits, folded.size() / kTextBytesPerBit));
    words_.assign(bits / 64, 0);
    shift_ = 32 - std::countr_zero(bits);
    const auto* p = reinterpret_cast<const unsigned char*>(folded.data());
    const std::size_t runs = folded.size() < 3 ? 0 : folded.size() - 2;
    std::size_t i = 0;
    // Six runs from each load of eight bytes: the byte-at-a-time loop was
    // a noticeable part of reading a new document.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= folded.size(); i += 6) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            for (int k = 0; k < 6; ++k) {
                const std::uint64_t bit = bit_of(static_cast<std::uint32_t>(w >> (8 * k)) & 0xFFFFFFu, shift_);
                words_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            }
        }
    }
    for (; i < runs; ++i) {
        const std::uint64_t bit = bit_of(run_at(p + i), shift_);
        words_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

bool GramFilter::may_contain(std::string_view term) const {
    if (term.size() < 3 || words_.empty()) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(term.data());
    for (std::size_t i = 0; i + 3 <= term.size(); ++i) {
        const std::uint64_t bit = bit_of(run_at(p + i), shift_);
        if ((words_[bit >> 6] & (std::uint64_t{1} << (bit & 63))) == 0) return false;
    }
    return true;
}

}  // namespace tolvarin::search
