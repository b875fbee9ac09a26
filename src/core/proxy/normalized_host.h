#pragma once

#include <string>
#include <string_view>

namespace tolvarin::proxy {

// A request's host as the bypass and loopback tests compare it: without
// brackets and final dots, in lower case ("[::1]" gives "::1", "Localhost."
// gives "localhost").
std::string normalize_host(std::string_view host);

}  // namespace tolvarin::proxy
