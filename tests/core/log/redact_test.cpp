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
        {"later secrets see earlier replacements", "x A y", {"A", "x [redacted]"}, "[redacted] y"},
        {"eight bytes are hidden inside words", "xhunter22y", {"hunter22"}, "x[redacted]y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact(c.text, c.secrets), c.expected);
    }
}

// A short proxy password must not eat the letters of every log line.
TEST(Redact, ShortSecretOnlyAsAWholeToken) {
    struct Case {
        const char* name;
        const char* text;
        const char* secret;
        const char* expected;
    };
    const Case cases[] = {
        {"inside words stays", "a cat has an apple", "a", "[redacted] cat has an apple"},
        {"alone in the text", "a", "a", "[redacted]"},
        {"between blanks", "password is pw1 here", "pw1", "password is [redacted] here"},
        {"in URL credentials", "http://user:pw1@proxy:3128", "pw1", "http://user:[redacted]@proxy:3128"},
        {"after an equals sign", "password=pw1;", "pw1", "password=[redacted];"},
        {"in quotes", "\"pw1\"", "pw1", "\"[redacted]\""},
        {"before a dot", "it was pw1.", "pw1", "it was [redacted]."},
        {"digit after", "pw12", "pw1", "pw12"},
        {"letter before", "xpw1", "pw1", "xpw1"},
        {"dash after", "pw1-x", "pw1", "pw1-x"},
        {"underscore before", "_pw1", "pw1", "_pw1"},
        {"non-ASCII letter after", "pw1\xC3\xA9", "pw1", "pw1\xC3\xA9"},
        {"punctuation inside the secret", "user:p@ss!", "p@ss!", "user:[redacted]"},
        {"later occurrence alone", "apw1 pw1", "pw1", "apw1 [redacted]"},
        {"overlapping candidates", "aaa aa", "aa", "aaa [redacted]"},
        {"seven bytes still whole tokens only", "xhunter2 hunter2", "hunter2", "xhunter2 [redacted]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> secrets{c.secret};
        EXPECT_EQ(redact(c.text, secrets), c.expected);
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
