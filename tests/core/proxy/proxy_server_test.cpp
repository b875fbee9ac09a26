/*
 * Pins how a typed proxy address becomes a ProxyServer, how that is written back as text, and
 * which message each bad address gets. parse_server is tested from both sides with tables, then
 * address() and url() are checked and joined to it by a round trip. validate_manual_url comes
 * last: it returns the normalised URL text, takes no credentials, and passes on the messages of
 * parsing.
 */
#include "core/proxy/proxy_server.h"

#include <gtest/gtest.h>

#include <string>


namespace tolvarin::proxy {
namespace {

using S = ProxyScheme;

// The refusal tests compare these texts in full, so a change of wording in the parser has to be
// made here as well.
const std::string kEnter = "Enter the proxy's address, such as http://proxy.example.com:8080";
const std::string kPath = "Enter only the proxy's address and port, without a path";
const std::string kInvalid = "The proxy's address is not valid";
const std::string kPort = "The proxy's port must be a number from 1 to 65535";
const std::string kUserInfo = "The proxy's username or password is not valid";

// Each row gives the default scheme too, mostly one that differs from the scheme in the text, so a
// parser that ignored the typed scheme would fail.
TEST(ParseServer, ReadsSchemeHostPortAndCredentials) {
    struct Case {
        const char* name;
        const char* text;
        ProxyScheme default_scheme;
        ProxyServer expected;
    };
    // The last two values of an expected server are the user name and the password, and {} there
    // means absent. An empty user name counts as absent, but a password left empty after a colon
    // is kept as "": "u@h" gives no password, "u:@h" an empty one. Splitting happens before
    // decoding, so in "a%3Ab:c@h" the encoded colon stays in the user name a:b. The last at sign
    // ends the user info, so "u:p@q@h" has the password p@q.
    const Case cases[] = {
        {"scheme and host lower-cased, default port", "HTTP://Gateway", S::Socks5, {S::Http, "gateway", 80, {}, {}}},
        {"https default port", "https://h", S::Http, {S::Https, "h", 443, {}, {}}},
        {"socks4 default port", "socks4://h", S::Http, {S::Socks4, "h", 1080, {}, {}}},
        {"socks4a default port", "socks4a://h", S::Http, {S::Socks4a, "h", 1080, {}, {}}},
        {"socks5h default port", "SOCKS5H://h", S::Http, {S::Socks5h, "h", 1080, {}, {}}},
        {"socks means socks5", "socks://h", S::Http, {S::Socks5, "h", 1080, {}, {}}},
        {"no scheme takes the default", "gateway:3128", S::Socks4a, {S::Socks4a, "gateway", 3128, {}, {}}},
        {"no scheme, default port of the default", "gateway", S::Https, {S::Https, "gateway", 443, {}, {}}},
        {"plus sign before the port", "h:+8080", S::Http, {S::Http, "h", 8080, {}, {}}},
        {"leading zeros in the port", "h:08080", S::Http, {S::Http, "h", 8080, {}, {}}},
        {"highest port", "h:65535", S::Http, {S::Http, "h", 65535, {}, {}}},
        {"surrounding white space trimmed", " \t h:1 \n", S::Http, {S::Http, "h", 1, {}, {}}},
        {"one trailing slash dropped", "h/", S::Http, {S::Http, "h", 80, {}, {}}},
        {"bracketed IPv6 with port", "[::1]:8080", S::Http, {S::Http, "::1", 8080, {}, {}}},
        {"bracketed IPv6 without port", "socks://[::1]", S::Http, {S::Socks5, "::1", 1080, {}, {}}},
        {"bracketed IPv6 upper-case hex", "[FE80::A]", S::Http, {S::Http, "fe80::a", 80, {}, {}}},
        {"IPv4 host", "10.0.0.1:3128", S::Http, {S::Http, "10.0.0.1", 3128, {}, {}}},
        {"underscore and dash in a name", "my_proxy-1.corp:80", S::Http, {S::Http, "my_proxy-1.corp", 80, {}, {}}},
        {"user and password", "http://u:p@h:1", S::Http, {S::Http, "h", 1, "u", "p"}},
        {"user without password", "u@h", S::Http, {S::Http, "h", 80, "u", {}}},
        {"user with empty password", "u:@h", S::Http, {S::Http, "h", 80, "u", ""}},
        {"empty user info", "@h", S::Http, {S::Http, "h", 80, {}, {}}},
        {"leading colon keeps only the password", ":pw@h", S::Http, {S::Http, "h", 80, {}, "pw"}},
        {"split at the first raw colon", "u:p:q@h", S::Http, {S::Http, "h", 80, "u", "p:q"}},
        {"encoded colon stays in the user name", "a%3Ab:c@h", S::Http, {S::Http, "h", 80, "a:b", "c"}},
        {"encoded at sign stays in the password", "u:p%40ss@h", S::Http, {S::Http, "h", 80, "u", "p@ss"}},
        {"host part after the last at sign", "u:p@q@h", S::Http, {S::Http, "h", 80, "u", "p@q"}},
        {"encoded UTF-8 decoded", "%C3%A9:x@h", S::Http, {S::Http, "h", 80, "\xC3\xA9", "x"}},
        {"lower-case escape digits", "a%2fb@h", S::Http, {S::Http, "h", 80, "a/b", {}}},
        {"user info case kept", "User:PW@H", S::Http, {S::Http, "h", 80, "User", "PW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_server(c.text, c.default_scheme);
        // A failed ASSERT ends the whole test here, so rows after the first refused address are
        // not run; a mere mismatch below lets the loop go on.
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, c.expected);
    }
}

// Several rows are wrong in more than one way, and these fix the order of the checks, which
// decides the message the user sees.
TEST(ParseServer, RefusesWithTheMessageOfTheFirstFailingStep) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Blanks, control characters and length come first, then the scheme, then the path. "h:0/x"
    // gets the path message although its port is bad too, and "u:p/w@h" shows that a slash is
    // looked for before the user info is split off. The port is checked before the host: ":0" gets
    // the port message, while ":8080" has a good port and fails on its empty host. A bare "::1"
    // splits at its last colon into host ":" and port 1, so the host is refused; IPv6 needs
    // brackets.
    const Case cases[] = {
        {"empty", "", kEnter},
        {"blank only", "  \n ", kEnter},
        {"over 2048 bytes", std::string(2049, 'a'), kEnter},
        {"blank inside", "proxy host:80", kEnter},
        {"tab inside", "proxy\thost", kEnter},
        {"no-break space inside", "proxy\xC2\xA0host", kEnter},
        {"control character inside", std::string("a\x01") + "b", kEnter},
        {"unknown scheme as typed", "FTP://h", "Tolvarin can't use a FTP:// proxy; use http://, https:// or socks5://"},
        {"ftp scheme", "ftp://h", "Tolvarin can't use a ftp:// proxy; use http://, https:// or socks5://"},
        {"empty scheme", "://h", "Tolvarin can't use a :// proxy; use http://, https:// or socks5://"},
        {"two slashes", "h//", kPath},
        {"path", "h/path", kPath},
        {"query", "h?x", kPath},
        {"fragment", "h#x", kPath},
        {"slash in the user info", "u:p/w@h", kPath},
        {"path beats bad port", "h:0/x", kPath},
        {"junk after bracket", "[::1]x", kInvalid},
        {"no closing bracket", "[::1", kInvalid},
        {"empty brackets", "[]", kInvalid},
        {"empty host", ":8080", kInvalid},
        {"empty host after user info", "u@", kInvalid},
        {"bare IPv6 splits at its last colon", "::1", kInvalid},
        {"host with a star", "*.corp", kInvalid},
        {"host with a non-ASCII letter", "b\xC3\xBC" "cher.de", kInvalid},
        {"host with a colon left", "a:b:80", kInvalid},
        {"port zero", "h:0", kPort},
        {"port too high", "h:65536", kPort},
        {"port far too high", "h:99999999999999999999", kPort},
        {"empty port", "h:", kPort},
        {"empty port after bracket", "[::1]:", kPort},
        {"negative port", "h:-1", kPort},
        {"sign alone", "h:+", kPort},
        {"two signs", "h:++80", kPort},
        {"letters in the port", "h:80a", kPort},
        {"port checked before host", ":0", kPort},
        {"percent without digits", "a%zz@h", kUserInfo},
        {"percent at the end", "a%4@h", kUserInfo},
        {"percent in the password", "a:%@h", kUserInfo},
        {"decodes to invalid UTF-8", "%C3@h", kUserInfo},
        {"raw invalid UTF-8 in user info", "\xFF@h", kUserInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_server(c.text, ProxyScheme::Http);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind(), AppError::Kind::InvalidProxy);
        EXPECT_EQ(got.error().message(), c.message);
        // The code stays the same for every row; only the message tells the refusals apart.
        EXPECT_EQ(got.error().code(), "invalid_proxy");
    }
}

TEST(ParseServer, AcceptsAnAddressOfExactly2048Bytes) {
    // 2043 letters and the five characters of ":8080" make 2048 bytes, the longest address
    // accepted; the table above refuses 2049.
    std::string host(2043, 'a');
    auto got = parse_server(host + ":8080", ProxyScheme::Http);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->host, host);
}

// The host is stored without brackets, so address() has to add them; without them the port could
// not be told from the last group of an IPv6 address.
TEST(ProxyServer, AddressBracketsHostsWithAColon) {
    EXPECT_EQ((ProxyServer{S::Http, "::1", 8080, {}, {}}).address(), "[::1]:8080");
    EXPECT_EQ((ProxyServer{S::Http, "gateway", 3128, {}, {}}).address(), "gateway:3128");
    EXPECT_EQ((ProxyServer{S::Socks5, "10.0.0.1", 1080, {}, {}}).address(), "10.0.0.1:1080");
}

// Each server is written both ways, so a row also shows that credentials stay out of the URL when
// they are not asked for.
TEST(ProxyServer, UrlWritesEncodedCredentialsOnlyWhenAsked) {
    struct Case {
        const char* name;
        ProxyServer server;
        const char* without;
        const char* with;
    };
    // The port is written even when it is the scheme's default. A password without a user name is
    // dropped in both forms, while an empty password keeps its colon, as in "u:@h", so that it
    // differs from no password.
    const Case cases[] = {
        {"no credentials", {S::Socks5h, "h", 1080, {}, {}}, "socks5h://h:1080", "socks5h://h:1080"},
        {"user and password", {S::Http, "h", 3128, "u", "p"}, "http://h:3128", "http://u:p@h:3128"},
        {"user alone", {S::Http, "h", 80, "u", {}}, "http://h:80", "http://u@h:80"},
        {"empty password kept", {S::Http, "h", 80, "u", ""}, "http://h:80", "http://u:@h:80"},
        {"password without user is not written", {S::Http, "h", 80, {}, "p"}, "http://h:80", "http://h:80"},
        {"blank and accented letter encoded", {S::Https, "::1", 443, "a b", "\xC3\xA9"}, "https://[::1]:443",
         "https://a%20b:%C3%A9@[::1]:443"},
        {"reserved characters encoded", {S::Http, "h", 80, "u:@/", "~-._%"}, "http://h:80",
         "http://u%3A%40%2F:~-._%25@h:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.server.url(Credentials::Without), c.without);
        EXPECT_EQ(c.server.url(Credentials::With), c.with);
    }
}

TEST(ProxyServer, UrlWithCredentialsParsesBackToTheSameServer) {
    // Both credentials hold characters that would end or split the user info if written raw: the
    // user name becomes us%3Aer%40x. The default scheme passed below is Http, so Socks5 can only
    // come back from the text itself. A server with a password but no user name would not survive
    // this trip, as url() leaves that password out.
    const ProxyServer server{S::Socks5, "fe80::1", 1081, "us:er@x", "p \xC3\xA9%/#?"};
    auto again = parse_server(server.url(Credentials::With), S::Http);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(*again, server);
}

TEST(ProxyServer, EqualityCoversAllFiveFields) {
    // Each unequal server differs from base in exactly one field, so a field left out of the
    // comparison makes its own line fail.
    const ProxyServer base{S::Http, "h", 80, "u", "p"};
    EXPECT_EQ(base, (ProxyServer{S::Http, "h", 80, "u", "p"}));
    EXPECT_NE(base, (ProxyServer{S::Https, "h", 80, "u", "p"}));
    EXPECT_NE(base, (ProxyServer{S::Http, "g", 80, "u", "p"}));
    EXPECT_NE(base, (ProxyServer{S::Http, "h", 81, "u", "p"}));
    EXPECT_NE(base, (ProxyServer{S::Http, "h", 80, {}, "p"}));
    EXPECT_NE(base, (ProxyServer{S::Http, "h", 80, "u", {}}));
}

TEST(ValidateManualUrl, NormalisesTheAddress) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"default scheme, trailing slash", "Gateway:3128/", "http://gateway:3128"},
        {"socks alias and bracketed IPv6", "socks://[::1]", "socks5://[::1]:1080"},
        {"default port written out", "HTTPS://Proxy.Corp", "https://proxy.corp:443"},
        {"trimmed", "  10.0.0.1:8080\n", "http://10.0.0.1:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = validate_manual_url(c.text);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(ValidateManualUrl, RefusesCredentialsAndPassesParseMessagesOn) {
    struct Case {
        const char* name;
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"user info", "http://u:p@h:80",
         "Put the username and password in their own fields, not in the address"},
        {"at sign anywhere, even where parsing would fail first", "ftp://@",
         "Put the username and password in their own fields, not in the address"},
        {"empty", "", kEnter},
        {"path", "h/x", kPath},
        {"port", "h:0", kPort},
        {"scheme", "ftp://h", "Tolvarin can't use a ftp:// proxy; use http://, https:// or socks5://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = validate_manual_url(c.text);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind(), AppError::Kind::InvalidProxy);
        EXPECT_EQ(got.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
