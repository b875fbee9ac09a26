#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/json.h"

// JSON texts of the shapes that cost a parser the most for their size, at
// any size; shared by the parse tests and the parse benchmark.
namespace tolvarin::json::hostile {

inline std::string key(std::size_t i) { return "k" + std::to_string(i); }

// `open`, then `item(i)` for i = 0, 1... joined by commas for as long as the
// text stays within `size`, then `close`.
inline std::string fill(std::size_t size, std::string_view open, const std::function<std::string(std::size_t)>& item,
                        std::string_view close) {
    std::string text(open);
    text.reserve(size);
    for (std::size_t i = 0;; ++i) {
        std::string next = item(i);
        if (text.size() + next.size() + 1 + close.size() > size) break;
        if (i > 0) text += ',';
        text += next;
    }
    text += close;
    return text;
}

// One object of the members k0: 0, k1: 1...
inline std::string many_keys(std::size_t size) {
    return fill(size, "{", [](std::size_t i) { return '"' + key(i) + "\":" + std::to_string(i); }, "}");
}

// One object of the keys k0... each with the value 0, then each again with
// the value 1.
inline std::string every_key_twice(std::size_t size) {
    const std::string first = fill(size / 2, "", [](std::size_t i) { return '"' + key(i) + "\":0"; }, "");
    std::string second = first;
    for (std::size_t at = second.find(":0"); at != std::string::npos; at = second.find(":0", at + 2)) second[at + 1] = '1';
    return "{" + first + "," + second + "}";
}

// An array of `item` over and over.
inline std::string repeated(std::size_t size, const std::string& item) {
    return fill(size, "[", [&](std::size_t) { return item; }, "]");
}

// Arrays one inside the other around a number, as deep as an element of an
// array may go.
inline std::string nested_to_the_limit() {
    return std::string(kMaxDepth - 1, '[') + "0" + std::string(kMaxDepth - 1, ']');
}

// One string of `size` bytes, quotes included.
inline std::string long_text(std::size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

}  // namespace tolvarin::json::hostile
