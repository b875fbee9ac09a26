#pragma once

#include <optional>
#include <string_view>

#include "core/json/json.h"
#include "core/json/shape_check.h"

namespace tolvarin::json::detail {

// Builds the tree of a text that `check_shape` accepted, in time linear in
// its size whatever its shape: each object and array is reserved at its
// final size, and a key is found among its object's members through a hash
// index rather than by comparing it with each of them. Nothing when a key
// repeats and `duplicates` refuses that.
std::optional<Json> build_tree(std::string_view text, const Shape& shape, DuplicateKeys duplicates);

}  // namespace tolvarin::json::detail
