#include "core/log/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/known_secrets.h"

namespace tolvarin::secrets {
namespace {

TEST(RedactPattern, HidesOpenAiStyleKeysOnly) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"seven characters stay", "key sk-abcdefg end", "key sk-abcdefg end"},
        {"eight characters go", "key sk-abcdefgh end", "key [redacted] end"},
        {"whole run goes", "sk-proj-AbC_123-xyz_789", "[redacted]"},
        {"two keys in one line", "a=sk-11111111 b=sk-22222222", "a=[redacted] b=[redacted]"},
        {"run ends at a dot", "sk-12345678.rest", "[redacted].rest"},
        {"run ends at a quote", "\"sk-12345678\"", "\"[redacted]\""},
        {"non-ASCII ends the run", "sk-abcd\xC3\xA9" "fghij", "sk-abcd\xC3\xA9" "fghij"},
        {"prefix at the end", "ends with sk-", "ends with sk-"},
        {"short run then a key", "sk-ab sk-abcdefghij", "sk-ab [redacted]"},
        {"upper case is not the prefix", "SK-abcdefghij", "SK-abcdefghij"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_pattern(c.text), c.expected);
    }
}

TEST(Redact, HidesEachKnownSecretThenThePattern) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> secrets;
        const char* expected;
    };
    const Case cases[] = {
        {"every occurrence", "pw hunter22 and hunter22", {"hunter22"}, "pw [redacted] and [redacted]"},
        {"secret and pattern", "ant-key-123 sk-abcdefghij", {"ant-key-123"}, "[redacted] [redacted]"},
        {"empty secret is skipped", "text sk-abcdefg sk-abcdefghi", {""}, "text sk-abcdefg [redacted]"},
        {"secret inside the replacement text", "a redacted b", {"redacted"}, "a [redacted] b"},
        {"later secrets see earlier replacements", "xAy", {"A", "x[redacted]"}, "[redacted]y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact(c.text, c.secrets), c.expected);
    }
}

TEST(KnownSecrets, LongerSecretIsHiddenBeforeItsPrefix) {
    logging::KnownSecrets known;
    known.add("abcdefgh");
    known.add("abcdefgh-tail");
    known.add("");
    known.add("abcdefgh");
    EXPECT_EQ(known.list(), (std::vector<std::string>{"abcdefgh-tail", "abcdefgh"}));
    EXPECT_EQ(known.redact("x abcdefgh-tail y abcdefgh"), "x [redacted] y [redacted]");
}

}  // namespace
}  // namespace tolvarin::secrets
