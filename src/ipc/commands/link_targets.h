#pragma once

#include <string_view>

#include "ipc/command_records.h"

namespace tolvarin::ipc {

// The one address each fixed link opens.
std::string_view link_url(Link link);

// Only https addresses are handed to the browser.
inline constexpr std::string_view kNotHttps = "not an https URL";
bool is_https(std::string_view url);

}  // namespace tolvarin::ipc
