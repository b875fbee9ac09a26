#include "core/secrets/registering_secret_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/memory_secret_store.h"

namespace tolvarin::secrets {
namespace {

class RegisteringSecretStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<test::MemorySecretStore> inner_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<logging::KnownSecrets> known_ = std::make_shared<logging::KnownSecrets>();
    RegisteringSecretStore store_{inner_, known_};
};

TEST_F(RegisteringSecretStoreTest, SecretsReadOrWrittenStayKnownAfterwards) {
    // Stored before this process: known once read.
    ASSERT_TRUE(inner_->set(Provider::OpenAi, " stored-earlier-1 ").has_value());
    ASSERT_TRUE(inner_->set_proxy_password("earlier-password").has_value());
    EXPECT_TRUE(known_->list().empty());
    ASSERT_TRUE(store_.get(Provider::OpenAi).has_value());
    ASSERT_TRUE(store_.proxy_password().has_value());

    ASSERT_TRUE(store_.set(Provider::Anthropic, "  set-now-key-2\n").has_value());
    ASSERT_TRUE(store_.set_proxy_password("new-password").has_value());
    // A cleared key may still sit in a text written before.
    ASSERT_TRUE(store_.clear(Provider::Anthropic).has_value());

    EXPECT_THAT(known_->list(), ::testing::UnorderedElementsAre("stored-earlier-1", "earlier-password",
                                                                "set-now-key-2", "new-password"));
}

TEST_F(RegisteringSecretStoreTest, TextsThatAreNotKeysAreNotHidden) {
    ASSERT_TRUE(store_.set(Provider::OpenAi, "short").has_value());
    ASSERT_TRUE(store_.get(Provider::OpenAi).has_value());
    ASSERT_TRUE(store_.set_proxy_password("").has_value());
    EXPECT_TRUE(known_->list().empty());
    EXPECT_EQ(known_->redact("a short text"), "a short text");
}

}  // namespace
}  // namespace tolvarin::secrets
