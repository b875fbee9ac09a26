/*
 * Turns a bypass list into rules and tests hosts against them. Bypass::parse splits and trims the
 * list, and add lets rule_for choose one rule for each entry. Bypass::matches normalizes the host,
 * parses it as an IP address once, and visits the rules until one matches. rules_ and texts_ grow
 * together, so the same index means the same entry in both.
 */
#include "core/proxy/bypass.h"

#include <algorithm>
#include <optional>

#include "core/proxy/normalized_host.h"
#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {
namespace {

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Everything literal except '*', which matches any run, possibly empty.
bool glob_matches(std::string_view pattern, std::string_view s) {
    std::size_t p = 0;
    std::size_t i = 0;
    // Only the last star needs remembering. With "a*bc" and "abxbc", the star first takes nothing
    // and "b" matches, but "x" is not "c"; the star then takes "b", then "x", and the remaining
    // "bc" matches.
    std::optional<std::size_t> star;
    std::size_t star_i = 0;
    while (i < s.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_i = i;
        } else if (p < pattern.size() && pattern[p] == s[i]) {
            ++p;
            ++i;
        } else if (star) {
            // Let the last star swallow one more character and retry.
            p = *star + 1;
            i = ++star_i;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_subdomain_of(std::string_view host, std::string_view name) {
    // The size test comes first: it rules out the name itself and keeps the index from wrapping
    // below zero. The dot test keeps "notcorp.lan" from passing as part of "corp.lan".
    return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

// A name after a leading "*." or ".": subdomains only, unless the name holds
// a star of its own, in which case the whole entry is a pattern.
Rule subdomain_rule(std::string_view h, std::string_view name) {
    // The pattern keeps the leading "*." or ".", so "*.a*.lan" is matched as a whole.
    if (name.find('*') != std::string_view::npos) return rule::Pattern{std::string(h)};
    return rule::Domain{std::string(name), true};
}

std::optional<Rule> rule_for(std::string_view entry) {
    const std::string e = text::ascii_lower(entry);
    if (e == "<local>") return rule::Local{};
    if (e == "*") return rule::All{};
    if (auto net = parse_net(e)) return rule::Net{*net};
    std::string_view h = strip_port(e);
    if (auto net = parse_net(h)) return rule::Net{*net};
    // An entry such as ":8080" has no host left and gives no rule.
    if (h.empty()) return std::nullopt;
    if (h.starts_with("*.")) return subdomain_rule(h, h.substr(2));
    if (h.starts_with('.')) return subdomain_rule(h, h.substr(1));
    if (h.find('*') != std::string_view::npos) return rule::Pattern{std::string(h)};
    return rule::Domain{std::string(h), false};
}

// Borrows the host and the parsed address, so it must not outlive them. The host must already be
// normalized, because the rules compare it with lower-case text.
struct RuleMatcher {
    std::string_view host;
    const std::optional<IpAddress>& ip;

    bool operator()(const rule::All&) const { return true; }
    bool operator()(const rule::Local&) const { return !ip && host.find('.') == std::string_view::npos; }
    bool operator()(const rule::Net& r) const { return ip && r.net.contains(*ip); }
    bool operator()(const rule::Domain& r) const {
        return (!r.subdomains_only && host == r.name) || is_subdomain_of(host, r.name);
    }
    bool operator()(const rule::Pattern& r) const { return glob_matches(r.pattern, host); }
};

}  // namespace

std::vector<std::string_view> split_bypass_list(std::string_view list) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < list.size();) {
        // Decoding whole code points lets a separator be several bytes long. In "a,,b" the second
        // comma finds at equal to start, so no empty piece is added. The pieces are views into the
        // list and last only as long as its text.
        text::Decoded d = text::decode_at(list, at);
        if (d.code_point == ',' || d.code_point == ';' || text::is_white_space(d.code_point)) {
            if (at > start) pieces.push_back(list.substr(start, at - start));
            start = at + d.length;
        }
        at += d.length;
    }
    if (start < list.size()) pieces.push_back(list.substr(start));
    return pieces;
}

std::string_view strip_port(std::string_view s) {
    if (s.starts_with('[')) {
        std::size_t close = s.find(']');
        // Without a closing bracket everything after the opening one is kept: "[::1" gives "::1".
        return close == std::string_view::npos ? s.substr(1) : s.substr(1, close - 1);
    }
    std::size_t colon = s.find(':');
    // A second colon means a bare IPv6 address, whose last group must not be taken for a port. No
    // digits at all also pass, so "corp.lan:" gives "corp.lan".
    if (colon != std::string_view::npos && s.find(':', colon + 1) == std::string_view::npos &&
        all_digits(s.substr(colon + 1))) {
        return s.substr(0, colon);
    }
    return s;
}

Bypass Bypass::parse(std::string_view list) {
    Bypass bypass;
    for (std::string_view piece : split_bypass_list(list)) {
        std::string_view entry = text::trim(piece);
        if (!entry.empty()) bypass.add(entry);
    }
    return bypass;
}

void Bypass::add(std::string_view entry) {
    std::optional<Rule> rule = rule_for(entry);
    // Rules are compared, not spellings: "corp.lan:80" after "Corp.lan" adds nothing, and the
    // first spelling stays.
    if (!rule || std::find(rules_.begin(), rules_.end(), *rule) != rules_.end()) return;
    rules_.push_back(std::move(*rule));
    texts_.emplace_back(entry);
}

bool Bypass::matches(std::string_view host) const {
    const std::string h = normalize_host(host);
    const std::optional<IpAddress> ip = parse_ip_address(h);
    RuleMatcher matcher{h, ip};
    return std::any_of(rules_.begin(), rules_.end(), [&](const Rule& r) { return std::visit(matcher, r); });
}

}  // namespace tolvarin::proxy
