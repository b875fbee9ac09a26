#pragma once

#include <optional>
#include <string_view>

#include "core/proxy/ip_address.h"

namespace tolvarin::proxy {

// An address and how many of its leading bits a matching address must share.
// The address keeps the bits past the prefix as written.
struct IpNet {
    IpAddress address;
    unsigned prefix_length = 0;

    // Same family and the same first prefix_length bits.
    bool contains(const IpAddress& ip) const;

    friend auto operator<=>(const IpNet&, const IpNet&) = default;
};

// "10.1.2.3" (a network of one address), "fe80::/10", or the abbreviated
// IPv4 forms "10/8" and "192.168/16"; nothing for anything else.
std::optional<IpNet> parse_net(std::string_view s);

}  // namespace tolvarin::proxy
