#include "core/json/key_index.h"

#include <bit>
#include <set>
#include <utility>

namespace tolvarin::json::detail {
namespace {

// Objects of this many members or fewer, nearly all of them, are searched
// directly: a table would cost more than it saves.
constexpr std::size_t kScanned = 8;

// A table at most half full takes about one and a half steps per key with
// keys spread at random. Four per key, and a start for small objects,
// whose runs vary most, leave an ordinary key set in the table however
// large it grows, while the table's whole cost stays within four steps for
// each key it has seen, whatever the keys.
constexpr std::uint64_t kStepsPerKey = 4;
constexpr std::uint64_t kFirstSteps = 64;

std::uint64_t slot_of(std::uint32_t hash, std::size_t position) {
    return (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(position + 1);
}
std::uint32_t hash_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::size_t position_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - std::size_t{1}; }

}  // namespace

// The members by key, for an object whose keys have collided in the table.
struct KeyIndex::Ordered {
    struct ByKey {
        using is_transparent = void;
        Ordered* ordered;
        std::string_view key(std::uint32_t position) const { return ordered->keys[position]; }
        bool operator()(std::uint32_t a, std::uint32_t b) const { return less(key(a), key(b)); }
        bool operator()(std::uint32_t a, std::string_view b) const { return less(key(a), b); }
        bool operator()(std::string_view a, std::uint32_t b) const { return less(a, key(b)); }
        bool less(std::string_view a, std::string_view b) const {
            ++ordered->compared;
            return a < b;
        }
    };

    explicit Ordered(const MemberKeys& keys) : keys(keys) {}

    MemberKeys keys;
    std::uint64_t compared = 0;
    std::set<std::uint32_t, ByKey> positions{ByKey{this}};
    // Where the key that `find` did not find goes.
    std::set<std::uint32_t, ByKey>::iterator free;
};

KeyIndex::KeyIndex(KeyHash hash) : hash_(hash), allowance_(kFirstSteps) {}
KeyIndex::KeyIndex(KeyIndex&&) noexcept = default;
KeyIndex& KeyIndex::operator=(KeyIndex&&) noexcept = default;
KeyIndex::~KeyIndex() = default;

std::uint64_t KeyIndex::steps() const { return steps_ + (ordered_ ? ordered_->compared : 0); }

std::optional<std::size_t> KeyIndex::find(const MemberKeys& keys, std::string_view key) {
    if (ordered_) return find_ordered(key);
    if (slots_.empty()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ++steps_;
            if (keys[i] == key) return i;
        }
        return std::nullopt;
    }
    allowance_ += kStepsPerKey;
    const auto hash = static_cast<std::uint32_t>(hash_(key));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) {
            free_slot_ = at;
            free_hash_ = hash;
            return std::nullopt;
        }
        if (!spend()) {
            to_ordered(keys);
            return find_ordered(key);
        }
        if (hash_in(slot) == hash && keys[position_in(slot)] == key) return position_in(slot);
    }
}

void KeyIndex::add(const MemberKeys& keys) {
    const std::size_t position = keys.size() - 1;
    if (ordered_) {
        ordered_->positions.emplace_hint(ordered_->free, static_cast<std::uint32_t>(position));
    } else if (slots_.empty()) {
        if (keys.size() > kScanned) first_table(keys);
    } else {
        slots_[free_slot_] = slot_of(free_hash_, position);
        if (2 * keys.size() > slots_.size()) grow(keys);
    }
}

void KeyIndex::first_table(const MemberKeys& keys) {
    slots_.assign(std::bit_ceil(2 * keys.size()), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        allowance_ += kStepsPerKey;
        if (!place(slot_of(static_cast<std::uint32_t>(hash_(keys[i])), i), keys)) return;
    }
}

void KeyIndex::grow(const MemberKeys& keys) {
    const std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(2 * slots_.size(), 0));
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        allowance_ += kStepsPerKey;
        if (!place(slot, keys)) return;
    }
}

// Into the first free slot from its hash's; false when that took more steps
// than the table has left, and the object has moved to the tree.
bool KeyIndex::place(std::uint64_t slot, const MemberKeys& keys) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash_in(slot) & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        if (!spend()) {
            to_ordered(keys);
            return false;
        }
    }
    slots_[at] = slot;
    return true;
}

bool KeyIndex::spend() {
    ++steps_;
    return ++spent_ <= allowance_;
}

void KeyIndex::to_ordered(const MemberKeys& keys) {
    slots_ = {};
    ordered_ = std::make_unique<Ordered>(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) ordered_->positions.insert(static_cast<std::uint32_t>(i));
}

std::optional<std::size_t> KeyIndex::find_ordered(std::string_view key) {
    const auto at = ordered_->positions.lower_bound(key);
    ordered_->free = at;
    if (at == ordered_->positions.end()) return std::nullopt;
    ++ordered_->compared;
    if (ordered_->keys[*at] != key) return std::nullopt;
    return *at;
}

}  // namespace tolvarin::json::detail
