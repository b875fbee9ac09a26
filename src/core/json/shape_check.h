#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>
#include <vector>

namespace tolvarin::json::detail {

// What the first walk over a text learns before any tree is built.
struct Shape {
    // The member or element count of every object and array, in the order
    // they open: the builder reserves each exactly, so no container grows
    // by doubling and no member moves once placed.
    std::vector<std::uint32_t> sizes;
    // A close estimate of the heap the tree will take (values, members, key
    // and string buffers, containers, the builder's key indexes).
    std::size_t tree_bytes = 0;
};

// Why a text has no shape to build.
enum class ShapeFault {
    Refused,       // not one JSON value, too deep, or its tree too large
    TooManyValues  // more values than the reader takes
};

// Walks the text once without building anything. Refused when it is not one
// JSON value, nests deeper than `max_depth`, would take more than
// `max_tree_bytes` as a tree, or opens more objects and arrays than a count
// can hold; TooManyValues when it holds more than `max_values` values (each
// object, array and scalar counting one). Either is found out as soon as
// the walk gets that far.
std::expected<Shape, ShapeFault> check_shape(std::string_view text, std::size_t max_depth,
                                             std::size_t max_tree_bytes,
                                             std::size_t max_values = std::numeric_limits<std::size_t>::max());

}  // namespace tolvarin::json::detail
