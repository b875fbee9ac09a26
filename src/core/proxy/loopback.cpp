#include "core/proxy/loopback.h"

#include "core/proxy/ip_address.h"
#include "core/proxy/normalized_host.h"

namespace tolvarin::proxy {

bool is_loopback(std::string_view host) {
    const std::string h = normalize_host(host);
    if (h == "localhost" || h.ends_with(".localhost")) return true;
    auto ip = parse_ip_address(h);
    if (!ip) return false;
    if (ip->family == IpAddress::Family::V4) return ip->bytes[0] == 127;
    // Only ::1 itself: an IPv4-mapped 127.x address is not taken for loopback.
    IpAddress one{IpAddress::Family::V6, {}};
    one.bytes[15] = 1;
    return *ip == one;
}

}  // namespace tolvarin::proxy
