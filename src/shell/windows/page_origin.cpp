#include "shell/windows/page_origin.h"

#include <algorithm>
#include <cctype>

namespace tolvarin::shell {

std::string origin_of(std::string_view uri) {
    auto colon = uri.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    auto end = uri.find_first_of("/?#", colon + 3);
    std::string origin(uri.substr(0, end == std::string_view::npos ? uri.size() : end));
    std::ranges::transform(origin, origin.begin(), [](unsigned char c) { return std::tolower(c); });
    // A user part is not part of an origin; an address that carries one is
    // nobody's page of ours.
    if (origin.find('@') != std::string::npos) return {};
    return origin;
}

bool is_app_page(std::string_view uri, std::string_view app_origin) {
    if (origin_of(uri) != app_origin) return false;
    std::string_view rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tolvarin::shell
