#include "core/json/key_index.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json/block_stack.h"
#include "core/json/key_hash.h"

namespace tolvarin::json::detail {
namespace {

TEST(KeyHash, SipHashGivesTheReferenceAnswers) {
    // The reference key 00 01 ... 0f, over the message 00 01 ... cut to each
    // length: empty, a part word, one word, a word and a part, many words.
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    std::string message;
    for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    for (const Case c : {Case{0, 0x726fdb47dd0e0e31ULL}, Case{7, 0xab0200f58b01d137ULL}, Case{8, 0x93f5f5799a932462ULL},
                         Case{15, 0xa129ca6149be45e5ULL}, Case{63, 0x958a324ceb064572ULL}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ((siphash<2, 4>(key, std::string_view(message).substr(0, c.length))), c.expected);
    }
}

std::uint64_t one_slot(std::string_view) { return 0; }
// Every key in one slot, yet each with a hash of its own.
std::uint64_t one_slot_own_hash(std::string_view key) { return std::hash<std::string_view>{}(key) << 24; }
std::uint64_t fixed_seed(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Whatever the hash, even one that sends every key to the same slot, every
// key is found where it was put, and the steps stay within a few for each
// level of a tree of the keys.
TEST(KeyIndex, EveryKeyIsFoundInAFewStepsForEachLevelWhateverTheHash) {
    struct Case {
        const char* name;
        KeyHash hash;
    };
    const Case cases[] = {
        {"the reader's hash", key_hash},
        {"std::hash", fixed_seed},
        {"one slot for every key", one_slot},
        {"one slot, a hash of its own for each key", one_slot_own_hash},
    };
    constexpr std::size_t kKeys = 20'000;
    const double levels = std::log2(static_cast<double>(kKeys));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A member of an enclosing object below, as on the reader's stack.
        BlockStack<Member> members;
        members.emplace_back("k1", nullptr);
        const MemberKeys keys(members, 1);
        KeyIndex index(c.hash);
        for (std::size_t i = 0; i < kKeys; ++i) {
            const std::string key = "k" + std::to_string(i);
            ASSERT_FALSE(index.find(keys, key).has_value()) << key;
            members.emplace_back(key, i);
            index.add(keys);
        }
        for (std::size_t i = 0; i < kKeys; ++i) {
            const auto at = index.find(keys, "k" + std::to_string(i));
            ASSERT_TRUE(at.has_value()) << i;
            ASSERT_EQ(*at, i);
        }
        EXPECT_FALSE(index.find(keys, "k" + std::to_string(kKeys)).has_value());
        // Two lookups and a placing for each key.
        EXPECT_LE(static_cast<double>(index.steps()), 3 * kKeys * (2 * levels + 4));
    }
}

}  // namespace
}  // namespace tolvarin::json::detail
