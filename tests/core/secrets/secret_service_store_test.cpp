#include "core/secrets/secret_service_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/keyring_session.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;

template <class T>
void expect_key_store_text(const Result<T>& result, std::string_view word) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "key_store_error");
    EXPECT_EQ(result.error().text(), word);
}

std::string all_files_below(const fs::path& folder) {
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) out += test::read_file(entry.path());
    }
    return out;
}

TEST(SecretServiceStore, OneItemPerSecretAndNothingInTheClearOnDisk) {
    test::KeyringSession session;
    SecretServiceStore store;
    const std::string key = "sk-proj-keyring-clear-check-0123456789";
    const std::string password = "proxy-password-clear-check";
    ASSERT_TRUE(store.set(Provider::OpenAi, key).has_value());
    ASSERT_TRUE(store.set(Provider::OpenAi, key).has_value());  // replaces, no second item
    ASSERT_TRUE(store.set_proxy_password(password).has_value());

    EXPECT_EQ(session.items("org.tolvarin.Secret", "key"),
              (std::multimap<std::string, std::string>{{"openai", key}, {"proxy_password", password}}));
    const std::string on_disk = all_files_below(session.keyrings_dir());
    EXPECT_FALSE(on_disk.empty());
    EXPECT_EQ(on_disk.find(key), std::string::npos);
    EXPECT_EQ(on_disk.find(password), std::string::npos);

    ASSERT_TRUE(store.clear(Provider::OpenAi).has_value());
    ASSERT_TRUE(store.set_proxy_password(std::nullopt).has_value());
    EXPECT_TRUE(session.items("org.tolvarin.Secret", "key").empty());
}

// A keyring that is not there says so: nothing is read as a missing secret.
TEST(SecretServiceStore, WithoutTheServiceReadsAndChangesFail) {
    test::KeyringSession session(test::KeyringSession::Service::None);
    SecretServiceStore store;
    expect_key_store_text(store.get(Provider::OpenAi), "keyring_failed");
    expect_key_store_text(store.proxy_password(), "keyring_failed");
    expect_key_store_text(store.set(Provider::OpenAi, "sk-openai-1234"), "keyring_failed");
    expect_key_store_text(store.clear(Provider::OpenAi), "keyring_failed");
    expect_key_store_text(store.set_proxy_password("pw"), "keyring_failed");
    expect_key_store_text(store.set_proxy_password(std::nullopt), "keyring_failed");
}

}  // namespace
}  // namespace tolvarin::secrets
