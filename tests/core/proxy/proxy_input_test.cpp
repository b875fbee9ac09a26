/*
 * Covers the wire names of the proxy modes and the reading of a ProxyInput from JSON. The JSON
 * table is mostly about the password, whose absence and emptiness mean different things, and about
 * which malformed objects give no input at all.
 */
#include "core/proxy/proxy_input.h"

#include <gtest/gtest.h>

#include "core/proxy/proxy_mode.h"

namespace tolvarin::proxy {
namespace {

TEST(ProxyMode, WireStringsAreExactCase) {
    // Going through the wire text and back ties the two functions together, so a mode whose name
    // is changed in just one of them fails here.
    for (ProxyMode m : {ProxyMode::System, ProxyMode::None, ProxyMode::Manual}) {
        EXPECT_EQ(parse_proxy_mode(proxy_mode_wire(m)), m);
    }
    EXPECT_EQ(proxy_mode_wire(ProxyMode::Manual), "manual");
    EXPECT_EQ(parse_proxy_mode("System"), std::nullopt);
    EXPECT_EQ(parse_proxy_mode(""), std::nullopt);
    EXPECT_EQ(kDefaultProxyMode, ProxyMode::System);
}

TEST(ProxyInputFromJson, PasswordMissingNullOrText) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<ProxyInput> input;
    };
    // A missing or null password both give nullopt, while "" stays an empty string; merging the
    // two would turn "keep the saved one" into "remove it". The other four members are not
    // optional in this way: leaving out url refuses the object.
    const Case cases[] = {
        {"missing password keeps the saved one",
         R"({"mode":"manual","url":"h:1","username":"u","bypass":"a.lan"})",
         ProxyInput{ProxyMode::Manual, "h:1", "u", std::nullopt, "a.lan"}},
        {"null password keeps the saved one",
         R"({"mode":"none","url":"","username":"","password":null,"bypass":""})",
         ProxyInput{ProxyMode::None, "", "", std::nullopt, ""}},
        {"empty password removes it",
         R"({"mode":"system","url":"","username":"","password":"","bypass":""})",
         ProxyInput{ProxyMode::System, "", "", "", ""}},
        {"unknown members ignored",
         R"({"extra":1,"mode":"manual","url":"u","username":"n","password":"p","bypass":"b"})",
         ProxyInput{ProxyMode::Manual, "u", "n", "p", "b"}},
        {"unknown mode", R"({"mode":"Manual","url":"","username":"","bypass":""})", std::nullopt},
        {"missing url", R"({"mode":"none","username":"","bypass":""})", std::nullopt},
        {"password of the wrong type", R"({"mode":"none","url":"","username":"","password":1,"bypass":""})",
         std::nullopt},
        {"not an object", R"(["none"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = json::parse(c.json);
        // Every text here is valid JSON, even the refused ones, so a nullopt below comes from
        // proxy_input_from_json and not from the parser.
        ASSERT_TRUE(json.has_value());
        EXPECT_EQ(proxy_input_from_json(*json), c.input);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
