#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::proxy {

// Percent-encodes a user name or password for a proxy URL: only ASCII
// letters, digits and "-._~" stay as they are; every other byte becomes '%'
// and two upper-case hexadecimal digits.
std::string encode_userinfo(std::string_view text);

// Undoes percent-encoding. Nothing when a '%' is not followed by two
// hexadecimal digits or the decoded bytes are not valid UTF-8.
std::optional<std::string> decode_userinfo(std::string_view text);

}  // namespace tolvarin::proxy
