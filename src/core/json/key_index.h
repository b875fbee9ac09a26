#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/block_stack.h"
#include "core/json/json.h"
#include "core/json/key_hash.h"

namespace tolvarin::json::detail {

// A member of an object still being read.
using Member = std::pair<std::string, Json>;

// The keys of one open object's members so far, by position, on the stack
// of all open objects' members (where they stay until their object closes).
class MemberKeys {
public:
    MemberKeys(const BlockStack<Member>& members, std::size_t first) : members_(&members), first_(first) {}
    std::size_t size() const { return members_->size() - first_; }
    const std::string& operator[](std::size_t position) const { return (*members_)[first_ + position].first; }

private:
    const BlockStack<Member>* members_;
    std::size_t first_;
};

using KeyHash = std::uint64_t (*)(std::string_view);

// The members of one object being read, by key, at a few steps per key
// whatever the keys are. A few members are compared one by
// one. Past that they are found through a table of their positions, kept
// at most half full, in which a key's search steps over the members in the
// slots after its hash until it meets a free one. Each key looked up or
// placed allows the table a few more such steps; keys that cost more than
// that, by chance or because someone who knew the hash chose them to land
// together, move the object to an ordered tree of its members for the rest
// of its read, where a key costs a comparison for each level of the tree.
class KeyIndex {
public:
    explicit KeyIndex(KeyHash hash = key_hash);
    KeyIndex(KeyIndex&&) noexcept;
    KeyIndex& operator=(KeyIndex&&) noexcept;
    ~KeyIndex();

    // The position among the object's members of the one named `key`;
    // nothing when there is none, and then the caller appends that member
    // and calls `add`. `keys` are the same object's from one call to the
    // next.
    std::optional<std::size_t> find(const MemberKeys& keys, std::string_view key);

    // Takes in the last of `keys`, which `find` has just not found.
    void add(const MemberKeys& keys);

    // The members stepped over so far: keys compared, and occupied slots
    // passed while placing one.
    std::uint64_t steps() const;

private:
    struct Ordered;

    void first_table(const MemberKeys& keys);
    void grow(const MemberKeys& keys);
    bool place(std::uint64_t slot, const MemberKeys& keys);
    void to_ordered(const MemberKeys& keys);
    std::optional<std::size_t> find_ordered(std::string_view key);
    bool spend();

    KeyHash hash_;
    // A member's position plus one in the low half, zero for a free slot;
    // the low half of its key's hash in the high half, which places it again
    // when the table grows and passes over most other keys without reading
    // them.
    std::vector<std::uint64_t> slots_;
    // Where the key that `find` did not find goes, and its hash.
    std::size_t free_slot_ = 0;
    std::uint32_t free_hash_ = 0;
    std::uint64_t steps_ = 0;
    // The table's steps so far, against what its keys allow it.
    std::uint64_t spent_ = 0;
    std::uint64_t allowance_;
    std::unique_ptr<Ordered> ordered_;
};

}  // namespace tolvarin::json::detail
