/*
 * Reads an address or a network in prefix notation and tests whether an address lies inside it.
 * parse_net tries the full address forms before the abbreviated IPv4 one, and refuses a prefix
 * longer than the address, which IpNet::contains relies on to stay within the bytes.
 */
#include "core/proxy/ip_network.h"

#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {
namespace {

// One to three dot-separated numbers up to 255, completed with zeros.
std::optional<IpAddress> parse_abbreviated_v4(std::string_view s) {
    IpAddress address;
    address.family = IpAddress::Family::V4;
    std::size_t count = 0;
    while (true) {
        std::size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        // Checked before the write, so a fourth number is refused; four numbers are left to
        // parse_ip_address.
        if (count == 3) return std::nullopt;
        auto value = text::parse_decimal(part, 255, false);
        if (!value) return std::nullopt;
        address.bytes[count++] = static_cast<std::uint8_t>(*value);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return address;
}

}  // namespace

bool IpNet::contains(const IpAddress& ip) const {
    if (ip.family != address.family) return false;
    unsigned whole = prefix_length / 8;
    for (unsigned i = 0; i < whole; ++i) {
        if (ip.bytes[i] != address.bytes[i]) return false;
    }
    unsigned rest = prefix_length % 8;
    // Must return here: for a prefix of 128, whole is 16, one past the last byte.
    if (rest == 0) return true;
    // For "fe80::/10" one whole byte is compared, then two bits with the mask 0xC0: febf:: is
    // inside, fec0:: is not.
    auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (ip.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

std::optional<IpNet> parse_net(std::string_view s) {
    std::size_t slash = s.find('/');
    if (slash == std::string_view::npos) {
        auto ip = parse_ip_address(s);
        if (!ip) return std::nullopt;
        return IpNet{*ip, ip->bit_count()};
    }
    auto prefix = text::parse_decimal(s.substr(slash + 1), 255, true);
    if (!prefix) return std::nullopt;
    std::string_view base = s.substr(0, slash);
    auto ip = parse_ip_address(base);
    if (!ip) ip = parse_abbreviated_v4(base);
    if (!ip || *prefix > ip->bit_count()) return std::nullopt;
    return IpNet{*ip, *prefix};
}

}  // namespace tolvarin::proxy
