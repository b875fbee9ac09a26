#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvarin::proxy {

// An IPv4 or IPv6 address in network byte order; an IPv4 address uses the
// first four bytes and leaves the rest zero.
struct IpAddress {
    enum class Family { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};

    // 32 or 128.
    unsigned bit_count() const { return family == Family::V4 ? 32 : 128; }

    friend auto operator<=>(const IpAddress&, const IpAddress&) = default;
};

// The strict textual forms only: IPv4 as four decimal numbers without leading
// zeros, IPv6 without brackets or zone.
std::optional<IpAddress> parse_ip_address(std::string_view text);

}  // namespace tolvarin::proxy
