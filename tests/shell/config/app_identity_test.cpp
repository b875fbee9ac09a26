/*
 * Pins the values by which the program is known outside: name, identifier, version, page policy
 * and updater settings. The version text goes through the parser, which is itself tested here for
 * what it accepts and how versions are ordered. The updater key is unwrapped with a small Base64
 * decoder down to its raw bytes. A deliberate change to one of these values needs the same change
 * here.
 */
#include "shell/config/app_identity.h"
#include "shell/config/security_policy.h"
#include "shell/config/semantic_version.h"
#include "shell/config/updater_config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace tolvarin::shell {
namespace {

TEST(AppIdentity, NameVersionAndIdentifier) {
    EXPECT_EQ(kProductName, "Tolvarin");
    EXPECT_EQ(kIdentifier, "app.tolvarin.desktop");
    EXPECT_EQ(kPackageName, "tolvarin");
    auto version = parse_semantic_version(kVersionText);
    ASSERT_TRUE(version.has_value());
    // The two empty strings are the pre-release and build parts, which a plain release does not
    // have.
    EXPECT_EQ(*version, (SemanticVersion{0, 11, 1, "", ""}));
}

TEST(SemanticVersionParse, AcceptsOnlyWellFormedVersions) {
    struct Case {
        const char* text;
        std::optional<SemanticVersion> expected;
    };
    // The whole text must fit the form: exactly three numbers, without signs, spaces or leading
    // zeros, and no empty part after '-', '+' or between dots. "1.0.0-beta.2+build.7" splits into
    // "beta.2" and "build.7". The long number exceeds 64 bits and is refused, not wrapped round.
    const Case cases[] = {
        {"1.2.3", SemanticVersion{1, 2, 3, "", ""}},
        {"0.0.0", SemanticVersion{0, 0, 0, "", ""}},
        {"1.0.0-beta.2+build.7", SemanticVersion{1, 0, 0, "beta.2", "build.7"}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.-3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-a..b", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_semantic_version(c.text), c.expected);
    }
}

TEST(SemanticVersionPrecedence, OrdersAsSemanticVersioningDoes) {
    struct Case {
        const char* older;
        const char* newer;
    };
    // Several rows would fail if parts were compared as text: "11" sorts before "2" and "10"
    // before "9", yet beta.11 is newer than beta.2 and 1.10.0 newer than 1.2.9. A pre-release is
    // older than its release, a number older than a word, and a shorter list older than the same
    // list with more parts.
    const Case cases[] = {
        {"1.2.3", "1.2.4"},          {"1.2.9", "1.10.0"},         {"0.11.1", "1.0.0"},
        {"1.0.0-rc.1", "1.0.0"},     {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-beta", "1.0.0-rc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
        // A row that does not parse throws here and fails the test, so it never reaches the
        // comparison.
        const auto older = parse_semantic_version(c.older).value();
        const auto newer = parse_semantic_version(c.newer).value();
        EXPECT_EQ(compare_precedence(older, newer), std::strong_ordering::less);
        // Asking the other way round catches a comparison that answers less whatever it is given.
        EXPECT_EQ(compare_precedence(newer, older), std::strong_ordering::greater);
    }
    // The build part does not make a version newer.
    EXPECT_EQ(compare_precedence(parse_semantic_version("1.2.3+7").value(), parse_semantic_version("1.2.3").value()),
              std::strong_ordering::equal);
}

// The text has no script-src, since that is added for each page together with the script hashes.
TEST(SecurityPolicy, ExactText) {
    EXPECT_EQ(kContentSecurityPolicy,
              "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; connect-src 'self' ipc: "
              "http://ipc.localhost; style-src 'self' 'unsafe-inline'; base-uri 'self'; object-src 'none'; "
              "frame-ancestors 'none'; form-action 'none'");
}

// Four characters give three bytes, and EVP_DecodeBlock counts padding as zero bytes, so each '='
// at the end is taken off: "QQ==" decodes to 3 bytes, less 2, leaving "A". The text must have at
// least two characters, as the last two are looked at. Input that is not Base64 gives an empty
// string, which the checks of the callers then reject.
std::string base64_decode(std::string_view text) {
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n) - std::count(text.end() - 2, text.end(), '='));
    return out;
}

TEST(UpdaterEntry, EndpointKeyAndInstallMode) {
    auto entry = updater_plugin_entry();
    ASSERT_TRUE(entry.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

    ASSERT_EQ(entry["endpoints"].size(), 1u);
    const std::string endpoint = entry["endpoints"][0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    // The names in double braces must still be there unfilled; the entry holds a template and not
    // a finished address.
    EXPECT_TRUE(endpoint.ends_with("/api/update/{{target}}/{{arch}}/{{current_version}}")) << endpoint;

    EXPECT_EQ(entry["windows"], (json::Json{{"installMode", "passive"}}));

    // A minisign public key file: an untrusted comment line, then the
    // Base64 key line ("Ed" algorithm, 8-byte key id, 32-byte key).
    const std::string pubkey = entry["pubkey"].get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(pubkey.find('\n'), std::string::npos);
    // The key is encoded twice: the setting is the whole key file in Base64, and the second line
    // of that file is Base64 again.
    const std::string file = base64_decode(pubkey);
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_TRUE(file.starts_with("untrusted comment: "));
    const std::string key_line = file.substr(newline + 1);
    // The next step cuts off the last character, which must therefore be the newline and not part
    // of the key.
    ASSERT_TRUE(key_line.ends_with("\n"));
    const std::string key = base64_decode(key_line.substr(0, key_line.size() - 1));
    // 2 + 8 + 32 bytes make 42, which is 56 Base64 characters without padding.
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
}

}  // namespace
}  // namespace tolvarin::shell
