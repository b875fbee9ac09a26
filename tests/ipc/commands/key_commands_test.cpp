#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/secrets/secret_store_factory.h"
#include "ipc/commands/dispatch_fixture.h"
#include "support/keyring_session.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchema = "org.tolvarin.Secret";
constexpr const char* kNoKeys = R"({"openai":false,"anthropic":false,"openai_writing":false,"locked":[]})";

// The commands over the product's key store: a keyring daemon of the test's
// own on a private bus, with keys.json beside it.
struct KeyCommands : DispatchFixture {
    ipc::CommandDispatcher& start(KeyringSession::Service service = KeyringSession::Service::Keyring) {
        session.emplace(service);
        Deps deps = fake.deps();
        deps.secrets = secrets::open_secret_store(keys_file(), fake.known_secrets).store();
        fs::create_directories(root());
        core = AppCore::create(memory_settings(root()), std::move(deps));
        return d();
    }
    fs::path keys_file() const { return dir / "data" / "keys.json"; }
    std::multimap<std::string, std::string> stored() const { return session->items(kSchema, "key"); }

    std::optional<KeyringSession> session;
};

TEST_F(KeyCommands, KeysAreCheckedTrimmedAndStoredInTheKeyring) {
    start();
    EXPECT_EQ(call(d(), "api_key_status").answer.json, kNoKeys);

    const std::string longest(512, 'k');
    struct Case {
        const char* name;
        const char* provider;
        std::string key;
        std::optional<std::string> stored;  // none: refused
    };
    const Case cases[] = {
        {"blanks around are trimmed", "openai", "  sk-test-0123456789\n", "sk-test-0123456789"},
        {"eight bytes", "anthropic", "abcdefgh", "abcdefgh"},
        {"512 bytes", "openai_writing", longest, longest},
        {"seven bytes", "anthropic", "abcdefg", std::nullopt},
        {"513 bytes", "openai_writing", longest + "k", std::nullopt},
        {"blank inside", "openai", "sk-with space-inside", std::nullopt},
        {"tab inside", "openai", "sk-with\ttab-inside", std::nullopt},
        {"control character", "openai", std::string("sk-bell\x07-inside"), std::nullopt},
        {"empty", "anthropic", "", std::nullopt},
        {"only blanks", "anthropic", " \n\t  ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = stored();
        const json::Json args = {{"provider", c.provider}, {"key", c.key}};
        Called r = call(d(), "set_api_key", args.dump());
        if (!c.stored) {
            ASSERT_FALSE(r.answer.ok);
            EXPECT_EQ(r.body()["code"], "invalid_api_key");
            EXPECT_EQ(r.body()["message"], "That does not look like an API key");
            EXPECT_EQ(stored(), before);
            continue;
        }
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        EXPECT_EQ(r.body()[c.provider], true);
        const auto items = stored();
        const auto [from, to] = items.equal_range(c.provider);
        ASSERT_EQ(std::distance(from, to), 1);
        EXPECT_EQ(from->second, *c.stored);
    }
    EXPECT_EQ(call(d(), "api_key_status").answer.json,
              R"({"openai":true,"anthropic":true,"openai_writing":true,"locked":[]})");

    // Clearing removes it from the store; clearing again is no error.
    for (int i = 0; i < 2; ++i) {
        Called cleared = call(d(), "clear_api_key", R"({"provider":"anthropic"})");
        ASSERT_TRUE(cleared.answer.ok) << cleared.answer.json;
        EXPECT_EQ(cleared.answer.json, R"({"openai":true,"anthropic":false,"openai_writing":true,"locked":[]})");
    }
    EXPECT_EQ(stored().count("anthropic"), 0u);

    // A stored text that no longer passes the check counts as no key.
    ASSERT_TRUE(core->key_store().set(Provider::OpenAiWriting, "not a key").has_value());
    EXPECT_EQ(call(d(), "api_key_status").body()["openai_writing"], false);
    // Key commands neither report nor emit.
    EXPECT_TRUE(fake.sink->calls().empty());
}

TEST_F(KeyCommands, AnUnreadableKeyFileIsAKeyStoreError) {
    // Without a Secret Service the keys live in keys.json alone.
    fs::create_directories(keys_file().parent_path());
    write_file(keys_file(), "{ this is not json");
    start(KeyringSession::Service::None);

    Called status = call(d(), "api_key_status");
    ASSERT_FALSE(status.answer.ok);
    EXPECT_EQ(status.body()["code"], "key_store_error");
    EXPECT_EQ(status.body()["message"], "Could not read or save the API key file (corrupt)");
    // Saving a key writes the file afresh, after which it reads again.
    ASSERT_TRUE(call(d(), "set_api_key", R"({"provider":"openai","key":"sk-test-0123456789"})").answer.ok);
    EXPECT_EQ(call(d(), "api_key_status").body()["openai"], true);
}

}  // namespace
}  // namespace tolvarin::test
