#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvarin::json::detail {

// What a text's tree may cost, counted as the text is read, one call per
// value, key and container. Each call answers false once the tree passes
// a limit: it nests deeper than `max_depth`, would take more than
// `max_tree_bytes` (a close estimate of the heap of its values, members,
// key and string buffers and containers, and of the reader's key indexes),
// holds more than `max_values` values (each object, array and scalar
// counting one), or has more objects and arrays, or more members or
// elements in one of them, than a count can hold. The answer depends only
// on what was read so far, so a text is refused at the same point however
// it is read.
class TreeBudget {
public:
    TreeBudget(std::size_t max_depth, std::size_t max_tree_bytes, std::size_t max_values);

    bool scalar() { return value(); }
    bool string(std::size_t length);
    bool key(std::size_t length);
    bool open(bool object);
    void close() { open_.pop_back(); }

    // Whether the limit passed was the count of values.
    bool too_many_values() const { return values_ > max_values_; }

private:
    struct Open {
        std::uint32_t size;
        bool object;
    };

    bool value();
    bool count();
    bool grow(std::size_t bytes) {
        tree_bytes_ += bytes;
        return tree_bytes_ <= max_tree_bytes_;
    }

    std::size_t max_depth_;
    std::size_t max_tree_bytes_;
    std::size_t max_values_;
    std::size_t values_ = 0;
    std::size_t tree_bytes_;
    std::uint32_t containers_ = 0;
    std::vector<Open> open_;
};

}  // namespace tolvarin::json::detail
