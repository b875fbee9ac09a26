#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvarin::search {

// Which runs of three bytes a folded text holds, hashed into one bit each:
// a 32nd to a 16th of the text's size. A term of three bytes or more can occur in
// the text only when all its runs' bits are set, so a clear bit proves the
// term absent without the text. Set bits prove nothing (another run may
// share the bit); the text must then be read. A cache that keeps this in
// place of the text of a document answers most searches for that document
// without reading it.
class GramFilter {
public:
    GramFilter() = default;
    explicit GramFilter(std::string_view folded);

    // False only when `term` cannot occur in the text. Terms shorter than
    // three bytes are not told apart.
    bool may_contain(std::string_view term) const;

    std::size_t bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> words_;
    int shift_ = 32;  // of a run's hash, to leave the index of its bit
};

}  // namespace tolvarin::search
