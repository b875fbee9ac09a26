/*
 * Checks how a proxy bypass list is read and applied. Bypass::parse takes a whole list and add a
 * single entry; an entry becomes a typed rule, and its text is kept as written beside it. The
 * matches method then tells whether a rule covers a host. The tests go from whole lists against
 * hosts to the rules made of single entries, then to duplicates and splitting, and last to
 * strip_port and parse_net on their own.
 */
#include "core/proxy/bypass.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvarin::proxy {
namespace {

// A plain name covers itself and its subdomains, while a leading dot or star-dot covers the
// subdomains only. In other patterns a star spans dots and may be empty, the whole host has to
// fit, and a question mark is an ordinary character.
TEST(BypassMatches, FollowsEachRuleKind) {
    struct Case {
        const char* name;
        const char* list;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"domain itself", "corp.lan", "corp.lan", true},
        {"domain subdomain", "corp.lan", "api.corp.lan", true},
        {"domain is not a suffix of a word", "corp.lan", "mycorp.lan", false},
        {"domain entry case-insensitive", "Corp.LAN", "API.corp.lan", true},
        {"dot prefix: subdomain", ".corp.lan", "api.corp.lan", true},
        {"dot prefix: not the name", ".corp.lan", "corp.lan", false},
        {"star-dot prefix: subdomain", "*.corp.lan", "api.corp.lan", true},
        {"star-dot prefix: not the name", "*.corp.lan", "corp.lan", false},
        {"star-dot prefix: deep subdomain", "*.corp.lan", "a.b.corp.lan", true},
        {"pattern star spans dots", "*corp*", "a.mycorp.lan", true},
        {"pattern star may be empty", "api*.lan", "api.lan", true},
        {"pattern is anchored", "api*.lan", "x.api.lan", false},
        {"pattern with second star after star-dot", "*.*.lan", "a.b.lan", true},
        {"pattern rest is literal", "a?b*", "axb", false},
        {"all", "*", "anything.example", true},
        {"all with an IP", "*", "10.0.0.1", true},
        {"abbreviated network", "10/8", "10.1.2.3", true},
        {"abbreviated network outside", "10/8", "11.1.2.3", false},
        {"two-part network", "192.168/16", "192.168.200.1", true},
        {"prefix beyond 32 is no network", "192.168.1.0/33", "192.168.1.0", false},
        {"prefix beyond 32 never matches a name", "192.168.1.0/33", "192.168.1.5", false},
        {"IPv6 network", "fe80::/10", "fe80::1", true},
        {"IPv6 network, bracketed host", "fe80::/10", "[fe80::1]", true},
        {"IPv6 network outside", "fe80::/10", "fec0::1", false},
        {"prefix with plus", "10.0.0.0/+8", "10.9.9.9", true},
        {"partial byte prefix inside", "172.16.0.0/12", "172.31.255.255", true},
        {"partial byte prefix outside", "172.16.0.0/12", "172.32.0.1", false},
        {"zero prefix matches the family", "0.0.0.0/0", "8.8.8.8", true},
        {"zero prefix not the other family", "0.0.0.0/0", "::1", false},
        {"single address", "10.0.0.1", "10.0.0.1", true},
        {"single address only", "10.0.0.1", "10.0.0.2", false},
        {"IPv4 net does not match mapped IPv6", "10/8", "::ffff:10.0.0.1", false},
        {"local: simple name", "<local>", "intranet", true},
        {"local: dotted name", "<local>", "intranet.corp", false},
        {"local: IP address", "<local>", "10.0.0.1", false},
        {"local: IPv6 address", "<local>", "[::1]", false},
        {"local entry case-insensitive", "<LOCAL>", "intranet", true},
        {"entry port stripped", "corp.lan:8080", "corp.lan", true},
        {"bracketed entry with port", "[::1]:443", "::1", true},
        {"host with final dots", "corp.lan", "api.corp.lan..", true},
        {"host upper case", "corp.lan", "API.CORP.LAN", true},
        {"second rule matches", "a.lan, b.lan", "x.b.lan", true},
        {"empty list", "", "anything", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bypass::parse(c.list).matches(c.host), c.matches);
    }
}

TEST(BypassAdd, ReadsEntriesIntoRules) {
    struct Case {
        const char* name;
        const char* entry;
        Rule rule;
    };
    const Case cases[] = {
        {"all", "*", rule::All{}},
        {"local", "<Local>", rule::Local{}},
        {"abbreviated network", "10/8", rule::Net{*parse_net("10.0.0.0/8")}},
        {"address is a full-length network", "10.1.2.3", rule::Net{*parse_net("10.1.2.3/32")}},
        {"IPv4 with port", "10.1.2.3:80", rule::Net{*parse_net("10.1.2.3/32")}},
        {"bracketed IPv6 with port", "[::1]:443", rule::Net{*parse_net("::1/128")}},
        {"bare IPv6", "::1", rule::Net{*parse_net("::1/128")}},
        {"name lower-cased, port dropped", "Corp.Lan:8080", rule::Domain{"corp.lan", false}},
        {"empty port dropped", "corp.lan:", rule::Domain{"corp.lan", false}},
        {"dot prefix", ".corp.lan", rule::Domain{"corp.lan", true}},
        {"star-dot prefix", "*.corp.lan", rule::Domain{"corp.lan", true}},
        {"star-dot with another star", "*.c*.lan", rule::Pattern{"*.c*.lan"}},
        {"dot with a star", ".c*.lan", rule::Pattern{".c*.lan"}},
        {"star elsewhere", "*corp*", rule::Pattern{"*corp*"}},
        {"bad network kept as a name", "192.168.1.0/33", rule::Domain{"192.168.1.0/33", false}},
        {"non-numeric port kept", "corp.lan:http", rule::Domain{"corp.lan:http", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bypass b;
        b.add(c.entry);
        // Asserted, not just expected, because rules()[0] below needs an entry to be there.
        ASSERT_EQ(b.rules().size(), 1u);
        EXPECT_EQ(b.rules()[0], c.rule);
        EXPECT_EQ(b.texts(), std::vector<std::string>{c.entry});
    }
}

TEST(BypassAdd, IgnoresEntriesThatReduceToNothing) {
    Bypass b;
    // Without port and brackets nothing is left of these entries, so neither a rule nor a text may
    // be stored.
    for (const char* entry : {":80", "[]", "[", ":"}) b.add(entry);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.texts().empty());
}

TEST(BypassAdd, EqualRuleAddsNeitherRuleNorText) {
    Bypass b;
    b.add("corp.lan");
    b.add("Corp.lan");
    b.add("corp.lan:443");
    b.add("*.corp.lan");
    b.add(".corp.lan");
    b.add("10/8");
    b.add("10.0.0.0/8");
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"corp.lan", "*.corp.lan", "10/8"}));
    EXPECT_EQ(b.rules().size(), 3u);
}

TEST(BypassParse, SplitsTrimsAndKeepsTextsAsWritten) {
    // Commas, semicolons and white space all separate, and a run of them gives no empty entry. The
    // three escaped bytes are an em space in UTF-8, so blanks beyond ASCII separate too. Of the
    // six entries the second corp.lan repeats the first, which leaves five.
    Bypass b = Bypass::parse(" Corp.Lan ,;\t.Example.com\n\n<local>;10/8 corp.lan\xE2\x80\x83" "x");
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"Corp.Lan", ".Example.com", "<local>", "10/8", "x"}));
    EXPECT_EQ(b.rules().size(), 5u);
    EXPECT_TRUE(Bypass::parse("").empty());
    EXPECT_TRUE(Bypass::parse(" ,; \n").empty());
}

TEST(StripPort, DropsPortsAndBrackets) {
    struct Case {
        const char* name;
        const char* text;
        const char* stripped;
    };
    // A port is dropped only if it is empty or numeric and its colon is the only one, so fe80::1
    // does not lose its last group. With an opening bracket, the text up to the closing one or the
    // end is taken and the rest ignored.
    const Case cases[] = {
        {"name and port", "corp.lan:8080", "corp.lan"},
        {"empty port", "corp.lan:", "corp.lan"},
        {"non-numeric port kept", "corp.lan:x", "corp.lan:x"},
        {"bare IPv6 kept", "fe80::1", "fe80::1"},
        {"brackets with port", "[::1]:443", "::1"},
        {"brackets, junk after", "[::1]junk", "::1"},
        {"no closing bracket", "[::1", "::1"},
        {"no port", "corp.lan", "corp.lan"},
        {"port alone", ":80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_port(c.text), c.stripped);
    }
}

TEST(ParseNet, ReadsAddressesAndPrefixes) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<IpNet> net;
    };
    // The result is dereferenced unchecked, so only valid addresses may be passed.
    auto ip = [](const char* s) { return *parse_ip_address(s); };
    const Case cases[] = {
        {"IPv4 address", "192.168.1.7", IpNet{ip("192.168.1.7"), 32}},
        {"IPv6 address", "fe80::1", IpNet{ip("fe80::1"), 128}},
        {"one number", "10/8", IpNet{ip("10.0.0.0"), 8}},
        {"two numbers", "192.168/16", IpNet{ip("192.168.0.0"), 16}},
        {"three numbers", "172.16.5/24", IpNet{ip("172.16.5.0"), 24}},
        {"plus before prefix", "10/+8", IpNet{ip("10.0.0.0"), 8}},
        {"IPv6 network", "fe80::/10", IpNet{ip("fe80::"), 10}},
        {"full IPv6 prefix", "::1/128", IpNet{ip("::1"), 128}},
        {"host bits kept as written", "10.1.2.3/8", IpNet{ip("10.1.2.3"), 8}},
        {"IPv4 prefix too long", "192.168.1.0/33", std::nullopt},
        {"IPv6 prefix too long", "::/129", std::nullopt},
        {"prefix over 255", "10/256", std::nullopt},
        {"empty prefix", "10/", std::nullopt},
        {"sign alone", "10/+", std::nullopt},
        {"negative prefix", "10/-8", std::nullopt},
        {"abbreviated number over 255", "256/8", std::nullopt},
        {"four-part form must be an address", "10.0.0.01/8", std::nullopt},
        {"five parts", "1.2.3.4.5/8", std::nullopt},
        {"empty part", "10../8", std::nullopt},
        {"abbreviated without prefix", "10.1", std::nullopt},
        {"bracketed", "[::1]", std::nullopt},
        {"leading zero address", "010.0.0.1", std::nullopt},
        {"name", "corp.lan", std::nullopt},
        {"zone", "fe80::1%eth0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_net(c.text), c.net);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
