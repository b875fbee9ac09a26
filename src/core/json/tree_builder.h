#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "core/json/json.h"

namespace tolvarin::json::detail {

// The limits of one read (see TreeBudget).
struct TreeLimits {
    std::size_t max_depth;
    std::size_t max_tree_bytes;
    std::size_t max_values;
};

// Why a text has no tree.
enum class BuildFault {
    Refused,       // not one JSON value, past a limit, or a key repeated
    TooManyValues  // more values than the reader takes
};

// Reads a text into its tree in one pass, in time linear in its size
// whatever its shape and its keys. The tree's budget is counted as it is
// built, so a text past a limit is dropped at the first value past it, with
// no more than that built. Each object and array is made at its final size
// once it closes, its members and elements waiting until then on the
// builder's own stacks. Refused when the text is not one JSON value with
// nothing but blanks after it, passes a limit other than the count of
// values, or repeats a key in one object and `duplicates` refuses that;
// TooManyValues when it holds more than `limits.max_values` values, also
// when a refused key came before.
std::expected<Json, BuildFault> build_tree(std::string_view text, const TreeLimits& limits, DuplicateKeys duplicates);

}  // namespace tolvarin::json::detail
