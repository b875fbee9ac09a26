#pragma once

#include "core/json/json.h"
#include "core/json/wire_write.h"

namespace tolvarin::json {

// The wire form of a value as a tree, for callers that combine it with other
// JSON. A value that cannot be written (a path that is not UTF-8) is null.
template <class T>
Json to_value(const T& value) {
    auto text = to_wire(value);
    if (!text) return Json(nullptr);
    return parse(*text).value_or(Json(nullptr));
}

}  // namespace tolvarin::json
