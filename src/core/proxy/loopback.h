#pragma once

#include <string_view>

namespace tolvarin::proxy {

// Whether a host is this computer: "localhost" and names under it,
// 127.0.0.0/8 and ::1. Requests to these never use a proxy.
bool is_loopback(std::string_view host);

}  // namespace tolvarin::proxy
