#include "core/proxy/ip_address.h"

#include <arpa/inet.h>

#include <string>

namespace tolvarin::proxy {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton reads up to a NUL: an embedded one would hide trailing text.
    if (text.find('\0') != std::string_view::npos || text.size() > 64) return std::nullopt;
    const std::string s(text);
    IpAddress address;
    if (inet_pton(AF_INET, s.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::V4;
        return address;
    }
    if (inet_pton(AF_INET6, s.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::V6;
        return address;
    }
    return std::nullopt;
}

}  // namespace tolvarin::proxy
