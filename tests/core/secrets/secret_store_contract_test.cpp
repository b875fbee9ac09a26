// The rules every key store keeps, run against each implementation: the file
// store, the Secret Service store (against a real gnome-keyring-daemon on a
// private bus), the two together and the in-memory fake that other tests
// stand on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/secrets/api_key.h"
#include "core/secrets/file_secret_store.h"
#include "core/secrets/keyring_with_file_store.h"
#include "core/secrets/secret_service_store.h"
#include "fakes/memory_secret_store.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

struct FileBackend {
    test::TempDir dir;
    std::unique_ptr<SecretStore> make() { return std::make_unique<FileSecretStore>(dir / "data" / "keys.json"); }
};

struct SecretServiceBackend {
    test::KeyringSession session;
    std::unique_ptr<SecretStore> make() { return std::make_unique<SecretServiceStore>(); }
};

struct KeyringAndFileBackend {
    test::TempDir dir;
    test::KeyringSession session;
    std::unique_ptr<SecretStore> make() {
        return std::make_unique<KeyringWithFileStore>(std::make_shared<SecretServiceStore>(),
                                                      std::make_shared<FileSecretStore>(dir / "data" / "keys.json"),
                                                      [] { return KeyringProbe::Answers; }, std::chrono::seconds(0));
    }
};

struct MemoryBackend {
    std::unique_ptr<SecretStore> make() { return std::make_unique<test::MemorySecretStore>(); }
};

template <class Backend>
class SecretStoreContract : public ::testing::Test {
protected:
    Backend backend_;
    std::unique_ptr<SecretStore> store_ = backend_.make();

    std::optional<std::string> key(Provider p) {
        auto got = store_->get(p);
        EXPECT_TRUE(got.has_value()) << got.error().display();
        return got.value_or(std::nullopt);
    }
    std::optional<std::string> password() {
        auto got = store_->proxy_password();
        EXPECT_TRUE(got.has_value()) << got.error().display();
        return got.value_or(std::nullopt);
    }
};

using Backends = ::testing::Types<FileBackend, SecretServiceBackend, KeyringAndFileBackend, MemoryBackend>;

class BackendNames {
public:
    template <class T>
    static std::string GetName(int) {
        if (std::is_same_v<T, FileBackend>) return "File";
        if (std::is_same_v<T, SecretServiceBackend>) return "SecretService";
        if (std::is_same_v<T, KeyringAndFileBackend>) return "KeyringAndFile";
        return "Memory";
    }
};

TYPED_TEST_SUITE(SecretStoreContract, Backends, BackendNames);

TYPED_TEST(SecretStoreContract, EmptyStoreHoldsNothing) {
    for (Provider p : kProviders) EXPECT_EQ(this->key(p), std::nullopt);
    EXPECT_EQ(this->password(), std::nullopt);
    EXPECT_EQ(key_status(*this->store_).value(), (ApiKeyStatus{false, false, false, {}}));
}

TYPED_TEST(SecretStoreContract, GetAnswersTheStoredKeyTrimmed) {
    struct Case {
        const char* name;
        std::string stored;
        std::optional<std::string> answered;
    };
    const Case cases[] = {
        {"plain", "sk-proj-abcdef123456", "sk-proj-abcdef123456"},
        // set keeps the text as given; get still trims it.
        {"blanks around", "  sk-abcdefgh12\t\n", "sk-abcdefgh12"},
        {"non-ASCII", "cl\xC3\xA9-\xE2\x9C\x93-12345", "cl\xC3\xA9-\xE2\x9C\x93-12345"},
        {"longest", std::string(512, 'k'), std::string(512, 'k')},
        {"seven characters", "1234567", std::nullopt},
        {"blank inside", "abcd efgh", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(this->store_->set(Provider::OpenAi, c.stored).has_value());
        EXPECT_EQ(this->key(Provider::OpenAi), c.answered);
        EXPECT_EQ(key_status(*this->store_).value().openai, c.answered.has_value());
    }
}

TYPED_TEST(SecretStoreContract, KeysAndPasswordAreKeptApart) {
    SecretStore& store = *this->store_;
    ASSERT_TRUE(store.set(Provider::OpenAi, "sk-first-openai-1").has_value());
    ASSERT_TRUE(store.set(Provider::Anthropic, "sk-ant-anthropic-1").has_value());
    ASSERT_TRUE(store.set(Provider::OpenAiWriting, "sk-writing-1234").has_value());
    ASSERT_TRUE(store.set_proxy_password("pr0xy pass").has_value());
    ASSERT_TRUE(store.set(Provider::OpenAi, "sk-second-openai-2").has_value());
    ASSERT_TRUE(store.clear(Provider::Anthropic).has_value());

    EXPECT_EQ(this->key(Provider::OpenAi), "sk-second-openai-2");
    EXPECT_EQ(this->key(Provider::Anthropic), std::nullopt);
    EXPECT_EQ(this->key(Provider::OpenAiWriting), "sk-writing-1234");
    EXPECT_EQ(this->password(), "pr0xy pass");
    EXPECT_EQ(key_status(store).value(), (ApiKeyStatus{true, false, true, {}}));

    ASSERT_TRUE(store.set_proxy_password(std::nullopt).has_value());
    EXPECT_EQ(this->password(), std::nullopt);
    EXPECT_EQ(this->key(Provider::OpenAi), "sk-second-openai-2");
}

TYPED_TEST(SecretStoreContract, RemovingWhatIsNotThereSucceeds) {
    SecretStore& store = *this->store_;
    for (Provider p : kProviders) EXPECT_TRUE(store.clear(p).has_value());
    EXPECT_TRUE(store.set_proxy_password(std::nullopt).has_value());
    EXPECT_TRUE(store.set_proxy_password("").has_value());
    EXPECT_EQ(this->password(), std::nullopt);
}

TYPED_TEST(SecretStoreContract, ProxyPasswordIsKeptExactly) {
    SecretStore& store = *this->store_;
    // Not trimmed and not checked like a key: any non-empty text is a password.
    const std::string password = " p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 ";
    ASSERT_TRUE(store.set_proxy_password(password).has_value());
    EXPECT_EQ(this->password(), password);
    ASSERT_TRUE(store.set_proxy_password(password).has_value());
    EXPECT_EQ(this->password(), password);
    // An empty password removes the stored one.
    ASSERT_TRUE(store.set_proxy_password("").has_value());
    EXPECT_EQ(this->password(), std::nullopt);
}

TYPED_TEST(SecretStoreContract, ConcurrentChangesAreAllKept) {
    SecretStore& store = *this->store_;
    constexpr int kRounds = 10;
    {
        std::vector<std::jthread> writers;
        for (Provider p : kProviders) {
            writers.emplace_back([&store, p] {
                for (int i = 0; i < kRounds; ++i) {
                    EXPECT_TRUE(store.set(p, std::string(provider_wire_name(p)) + "-key-" + std::to_string(i)));
                }
            });
        }
        writers.emplace_back([&store] {
            for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(store.set_proxy_password("password-" + std::to_string(i)));
        });
    }
    for (Provider p : kProviders) {
        EXPECT_EQ(this->key(p), std::string(provider_wire_name(p)) + "-key-" + std::to_string(kRounds - 1));
    }
    EXPECT_EQ(this->password(), "password-" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace tolvarin::secrets
