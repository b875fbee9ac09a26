#pragma once

#include <string>
#include <string_view>

namespace tolvarin::shell {

// The origin of a page address: its scheme and authority in lower case
// ("tolvarin://localhost"), or empty when the address has none.
std::string origin_of(std::string_view uri);

// Whether a navigation may go to this address: only the program's own pages.
bool is_app_page(std::string_view uri, std::string_view app_origin);

}  // namespace tolvarin::shell
