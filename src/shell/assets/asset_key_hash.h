#pragma once

#include <cstdint>
#include <string_view>

namespace tolvarin::shell {

// The hash of the embedded asset table. The generator searches for a seed
// under which no two keys share a slot, so a lookup is one hash and one key
// comparison; generator and lookup must therefore use this one function.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // FNV's low bits mix poorly and the slot is taken from them.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return h;
}

}  // namespace tolvarin::shell
