/*
 * Pins how the three text fields of the proxy settings are cleaned up or refused. Each test runs a
 * table through one validator and passes the outcome to check, which compares either the cleaned
 * text or the error kind and message. The validators differ in what they change: the plain field
 * is trimmed, the password is left as typed, and the bypass list is rebuilt from its entries.
 */
#include "core/proxy/proxy_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvarin::proxy {
namespace {

const std::string kField = "Too long, or has characters a proxy setting can't hold";
const std::string kPassword = "The password is too long, or has characters a proxy setting can't hold";
const std::string kList = "The list is too long, or has characters it can't hold";

struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> result;  // none: refused with the message
};

// The ASSERT macros return from this function only, so a failing case does not stop the caller's
// loop from running the remaining ones.
void check(const Case& c, const Result<std::string>& got, const std::string& message) {
    SCOPED_TRACE(c.name);
    if (c.result) {
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, *c.result);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind(), AppError::Kind::InvalidProxy);
        EXPECT_EQ(got.error().message(), message);
    }
}

TEST(ValidateField, TrimsThenLimitsBytesAndControlCharacters) {
    // The limit applies after trimming, so 512 letters between two blanks pass. The byte-counting
    // case has 256 + 2 + 255 = 513 bytes but only 512 characters, and is refused.
    const Case cases[] = {
        {"trimmed", "  alice \n", "alice"},
        {"inner blank kept", "al ice", "al ice"},
        {"empty", "", ""},
        {"exactly the limit after trimming", " " + std::string(512, 'a') + " ", std::string(512, 'a')},
        {"one byte over", std::string(513, 'a'), std::nullopt},
        {"limit counts bytes, not characters", std::string(256, 'x') + "\xC3\xA9" + std::string(255, 'x'),
         std::nullopt},
        {"tab inside", "al\tice", std::nullopt},
        {"DEL inside", "al\x7Fice", std::nullopt},
        {"C1 control inside", "al\xC2\x85" "ice", std::nullopt},
    };
    for (const Case& c : cases) check(c, validate_field(c.text, kUsernameByteLimit), kField);
}

TEST(ValidatePassword, KeepsTheTextUnchanged) {
    // The NUL case gives its length of 5, since a string built from the bare literal would end
    // before the NUL and pass.
    const Case cases[] = {
        {"blanks kept", "  pass word  ", "  pass word  "},
        {"non-ASCII", "p\xC3\xA4ss", "p\xC3\xA4ss"},
        {"empty", "", ""},
        {"512 bytes", std::string(512, 'p'), std::string(512, 'p')},
        {"513 bytes", std::string(513, 'p'), std::nullopt},
        {"line feed", "pass\n", std::nullopt},
        {"NUL", std::string("pa\0ss", 5), std::nullopt},
    };
    for (const Case& c : cases) check(c, validate_password(c.text), kPassword);
}

TEST(ValidateBypass, JoinsEntriesWithCommaAndBlank) {
    // Comma, semicolon, line feed, blank and Unicode white space separate entries, while a tab or
    // carriage return refuses the whole list. The literal before "b" is split because b is a hex
    // digit and would otherwise join the \x83 escape.
    const Case cases[] = {
        {"separators of every kind", "a.lan;b.lan\n c.lan", "a.lan, b.lan, c.lan"},
        {"empty pieces dropped", ",,a.lan,, ;b.lan", "a.lan, b.lan"},
        {"case and ports kept", "Corp.LAN:8080 <local>", "Corp.LAN:8080, <local>"},
        {"Unicode white space separates", "a\xE2\x80\x83" "b", "a, b"},
        {"empty list", "  ", ""},
        {"nothing", "", ""},
        {"tab inside", "a.lan\tb.lan", std::nullopt},
        {"carriage return inside", "a.lan\r\nb.lan", std::nullopt},
        {"8192 bytes", std::string(8192, 'a'), std::string(8192, 'a')},
        {"over 8192 bytes", std::string(8193, 'a'), std::nullopt},
    };
    for (const Case& c : cases) check(c, validate_bypass(c.text), kList);
}

}  // namespace
}  // namespace tolvarin::proxy
