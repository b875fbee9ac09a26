#pragma once

#include <cstdint>

// Eight bytes of text looked at in one 64-bit word: what a byte at a time
// made the slowest part of searching a new document.
namespace tolvarin::search {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;

// The high bit of every byte of `w` that is zero, and of no other byte (no
// carry crosses from one byte to the next).
constexpr std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLowBits) + kLowBits) | w | kLowBits); }

// The high bit of every byte of `w` equal to `c`.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) { return zero_bytes(w ^ (c * kEachByte)); }

}  // namespace tolvarin::search
