#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/proxy/ip_network.h"

namespace tolvarin::proxy {

// One bypass rule; a host goes direct when a rule matches it.
namespace rule {
// "*": every host.
struct All {
    friend bool operator==(const All&, const All&) = default;
};
// "<local>": a name without a dot that is not an IP address.
struct Local {
    friend bool operator==(const Local&, const Local&) = default;
};
// An IP address of the network's family sharing its prefix.
struct Net {
    IpNet net;
    friend bool operator==(const Net&, const Net&) = default;
};
// The name and its subdomains, or (written ".name" or "*.name") only the
// subdomains. The name is lower-case.
struct Domain {
    std::string name;
    bool subdomains_only = false;
    friend bool operator==(const Domain&, const Domain&) = default;
};
// '*' stands for any run of characters, dots included; the rest is literal.
struct Pattern {
    std::string pattern;
    friend bool operator==(const Pattern&, const Pattern&) = default;
};
}  // namespace rule

using Rule = std::variant<rule::All, rule::Local, rule::Net, rule::Domain, rule::Pattern>;

// The hosts that go direct: distinct rules in the order added, and beside
// them the entries as the user wrote them (trimmed, case kept), which are
// what is shown and handed on to child processes.
class Bypass {
public:
    // A list separated by commas, semicolons and white space. Entries that
    // read as no rule become rules that never match, or are left out.
    static Bypass parse(std::string_view list);

    // One trimmed entry; nothing is added when an equal rule is already there.
    void add(std::string_view entry);

    bool matches(std::string_view host) const;

    const std::vector<Rule>& rules() const { return rules_; }
    const std::vector<std::string>& texts() const { return texts_; }
    bool empty() const { return rules_.empty(); }

    friend bool operator==(const Bypass&, const Bypass&) = default;

private:
    std::vector<Rule> rules_;
    std::vector<std::string> texts_;
};

// The non-empty pieces of a bypass list split at commas, semicolons and every
// Unicode white-space character.
std::vector<std::string_view> split_bypass_list(std::string_view list);

// The host of an entry written with a port or brackets: "[::1]:443" gives
// "::1", "corp.lan:8080" gives "corp.lan"; a text with several ':' (a bare
// IPv6 address) is left as it is.
std::string_view strip_port(std::string_view s);

}  // namespace tolvarin::proxy
