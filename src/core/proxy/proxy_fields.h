#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::proxy {

// The byte limit of the proxy user name.
inline constexpr std::size_t kUsernameByteLimit = 512;

// A proxy text setting such as the user name: trimmed, at most `limit` bytes,
// no control characters.
Result<std::string> validate_field(std::string_view text, std::size_t limit);

// The proxy password, kept exactly as typed (blanks count): at most 512 bytes,
// no control characters.
Result<std::string> validate_password(std::string_view text);

// The bypass list as it is saved: its entries joined with ", " ("" for none).
// Line feeds are fine as separators; other control characters are refused.
Result<std::string> validate_bypass(std::string_view text);

}  // namespace tolvarin::proxy
