/*
 * Tests the percent-encoding of user names and passwords in a proxy URL. Encoding accepts any of
 * the texts tried, while decoding can refuse and then gives nullopt; a final test runs one after
 * the other and expects the text unchanged.
 */
#include "core/proxy/userinfo.h"

#include <gtest/gtest.h>

namespace tolvarin::proxy {
namespace {

TEST(EncodeUserinfo, KeepsUnreservedAndEscapesEveryOtherByte) {
    struct Case {
        const char* name;
        const char* text;
        const char* encoded;
    };
    // Escaping works byte by byte with upper-case hex digits, so the two-byte letter gives two
    // escapes.
    const Case cases[] = {
        {"unreserved kept", "AZaz09-._~", "AZaz09-._~"},
        {"blank", "a b", "a%20b"},
        {"letter e acute as two UTF-8 bytes", "\xC3\xA9", "%C3%A9"},
        {"delimiters", ":@/?#[]%+", "%3A%40%2F%3F%23%5B%5D%25%2B"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_userinfo(c.text), c.encoded);
    }
}

TEST(DecodeUserinfo, RefusesBadEscapesAndInvalidUtf8) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> decoded;
    };
    // UTF-8 is checked on the decoded bytes: each escape in "%C0%AF" is well formed, but together
    // they are an overlong slash and are refused. A plus is not read as a blank, unlike in form
    // data.
    const Case cases[] = {
        {"plain", "user", "user"},
        {"upper and lower hex digits", "%3a%3A", "::"},
        {"multi-byte character", "%C3%A9", "\xC3\xA9"},
        {"raw UTF-8 passes", "\xC3\xA9", "\xC3\xA9"},
        {"plus stays a plus", "a+b", "a+b"},
        {"percent alone", "%", std::nullopt},
        {"one digit", "%4", std::nullopt},
        {"non-hex digit", "%4G", std::nullopt},
        {"lone continuation byte", "%A9", std::nullopt},
        {"overlong slash", "%C0%AF", std::nullopt},
        {"surrogate", "%ED%A0%80", std::nullopt},
        {"truncated sequence", "%E2%82", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_userinfo(c.text), c.decoded);
    }
}

TEST(DecodeUserinfo, UndoesEncode) {
    // Mixes delimiters, a blank, a percent sign and characters of two and four UTF-8 bytes.
    const std::string text = "p@ss w\xC3\xB6rd:%/~\xF0\x9F\x94\x91";
    EXPECT_EQ(decode_userinfo(encode_userinfo(text)), text);
}

}  // namespace
}  // namespace tolvarin::proxy
