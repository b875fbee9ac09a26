#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvarin::json::detail {

// The secret of a keyed hash.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash with `CompressionRounds` rounds per eight bytes and `FinalRounds`
// at the end (SipHash-2-4 is the original; SipHash-1-3 the lighter form
// that hash tables use). Without the key, nobody can tell which texts it
// sends where, however many they try offline.
template <int CompressionRounds, int FinalRounds>
std::uint64_t siphash(const SipKey& key, std::string_view data) {
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    const auto rounds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            v0 += v1;
            v1 = std::rotl(v1, 13);
            v1 ^= v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = std::rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = std::rotl(v1, 17);
            v1 ^= v2;
            v2 = std::rotl(v2, 32);
        }
    };
    const auto absorb = [&](std::uint64_t m) {
        v3 ^= m;
        rounds(CompressionRounds);
        v0 ^= m;
    };
    // Bytes are read little-endian whatever the machine.
    const auto word = [](const char* at, std::size_t length) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, at, length);
        std::uint64_t m = 0;
        for (int i = 7; i >= 0; --i) m = (m << 8) | bytes[i];
        return m;
    };
    const std::size_t whole = data.size() & ~std::size_t{7};
    for (std::size_t at = 0; at < whole; at += 8) absorb(word(data.data() + at, 8));
    absorb((static_cast<std::uint64_t>(data.size()) << 56) | word(data.data() + whole, data.size() - whole));
    v2 ^= 0xff;
    rounds(FinalRounds);
    return v0 ^ v1 ^ v2 ^ v3;
}

// The hash of a member's key in the reader's key index: SipHash-1-3 under
// a key of this process's own.
std::uint64_t key_hash(std::string_view key);

}  // namespace tolvarin::json::detail
