#pragma once

#include <string>
#include <string_view>

namespace tolvarin::test {

// `s` written `n` times in a row.
inline std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace tolvarin::test
