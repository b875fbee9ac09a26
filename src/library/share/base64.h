#pragma once

#include <string>
#include <string_view>

namespace tolvarin::share {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64(std::string_view bytes);

}  // namespace tolvarin::share
