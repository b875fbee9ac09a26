#include "core/secrets/api_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/memory_secret_store.h"

namespace tolvarin::secrets {
namespace {

TEST(ValidateKey, TrimsWhiteSpaceAndChecksTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;  // nothing: refused
    };
    const Case cases[] = {
        {"plain", "sk-abcdefgh", "sk-abcdefgh"},
        {"ASCII blanks around", " \t\r\nsk-abcdefgh \n", "sk-abcdefgh"},
        {"Unicode spaces around", "\xC2\xA0\xE3\x80\x80sk-abcdefgh\xE2\x80\xA8", "sk-abcdefgh"},
        {"eight bytes", "12345678", "12345678"},
        {"seven bytes", "1234567", std::nullopt},
        {"seven bytes after trimming", "  1234567  ", std::nullopt},
        {"eight bytes in four letters", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
        {"512 bytes", std::string(512, 'k'), std::string(512, 'k')},
        {"513 bytes", std::string(513, 'k'), std::nullopt},
        {"blank inside", "sk-abcd efgh", std::nullopt},
        {"no-break space inside", "sk-abcd\xC2\xA0" "efgh", std::nullopt},
        {"delete inside", "sk-abcd\x7F" "efgh", std::nullopt},
        {"C1 control inside", "sk-abcd\xC2\x80" "efgh", std::nullopt},
        {"NUL inside", std::string("sk-abcd\0efgh", 12), std::nullopt},
        // Format characters are neither white space nor controls.
        {"zero-width space inside", "sk-abcd\xE2\x80\x8B" "efgh", "sk-abcd\xE2\x80\x8B" "efgh"},
        {"not UTF-8", "sk-abcd\xFF" "efgh", std::nullopt},
        {"only blanks", "          ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = validate_key(c.text);
        if (c.expected) {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(*key, *c.expected);
        } else {
            ASSERT_FALSE(key.has_value());
            EXPECT_EQ(key.error().code(), "invalid_api_key");
            EXPECT_EQ(key.error().message(), "That does not look like an API key");
        }
    }
}

TEST(StoreKey, StoresTheTrimmedKeyOrNothing) {
    test::MemorySecretStore store;
    ASSERT_TRUE(store_key(store, Provider::Anthropic, "  sk-ant-12345678\n").has_value());
    EXPECT_EQ(store.get(Provider::Anthropic).value(), "sk-ant-12345678");

    const auto refused = store_key(store, Provider::OpenAi, "short");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), AppError::Kind::InvalidApiKey);
    EXPECT_EQ(store.get(Provider::OpenAi).value(), std::nullopt);
}

TEST(KeyStatus, ReportsEachProvider) {
    test::MemorySecretStore store;
    EXPECT_EQ(key_status(store).value(), (ApiKeyStatus{false, false, false, {}}));
    ASSERT_TRUE(store.set(Provider::OpenAiWriting, "sk-writing-1234").has_value());
    // Seven characters do not count as a stored key.
    ASSERT_TRUE(store.set(Provider::OpenAi, "1234567").has_value());
    EXPECT_EQ(key_status(store).value(), (ApiKeyStatus{false, false, true, {}}));
}

TEST(ParseProvider, AcceptsOnlyTheThreeKeyNames) {
    for (Provider p : kProviders) EXPECT_EQ(parse_provider(provider_wire_name(p)), p);
    for (const char* other : {"", "OpenAI", "openai ", "claude", "proxy_password"}) {
        EXPECT_EQ(parse_provider(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace tolvarin::secrets
