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
constexpr const char* kNoKeys =
    R"({"openai":false,"anthropic":false,"openai_writing":false,"locked":[],"unlockDismissed":false,"unreadable":[]})";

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
              R"({"openai":true,"anthropic":true,"openai_writing":true,"locked":[],"unlockDismissed":false,)"
              R"("unreadable":[]})");

    // Clearing removes it from the store; clearing again is no error.
    for (int i = 0; i < 2; ++i) {
        Called cleared = call(d(), "clear_api_key", R"({"provider":"anthropic"})");
        ASSERT_TRUE(cleared.answer.ok) << cleared.answer.json;
        EXPECT_EQ(cleared.answer.json,
                  R"({"openai":true,"anthropic":false,"openai_writing":true,"locked":[],"unlockDismissed":false,)"
                  R"("unreadable":[]})");
    }
    EXPECT_EQ(stored().count("anthropic"), 0u);

    // A stored text that no longer passes the check counts as no key.
    ASSERT_TRUE(core->key_store().set(Provider::OpenAiWriting, "not a key").has_value());
    EXPECT_EQ(call(d(), "api_key_status").body()["openai_writing"], false);
    // Key commands neither report nor emit.
    EXPECT_TRUE(fake.sink->calls().empty());
}

// keys.json that cannot be read is said of each key it may hold, and the
// status still answers; without a Secret Service, saving a key writes the
// file afresh, after which it reads again.
TEST_F(KeyCommands, AnUnreadableKeyFileIsSaidOfEachKeyAndASaveReplacesIt) {
    fs::create_directories(keys_file().parent_path());
    write_file(keys_file(), "{ this is not json");
    start(KeyringSession::Service::None);

    Called status = call(d(), "api_key_status");
    ASSERT_TRUE(status.answer.ok) << status.answer.json;
    EXPECT_EQ(status.answer.json,
              R"({"openai":false,"anthropic":false,"openai_writing":false,"locked":[],"unlockDismissed":false,)"
              R"("unreadable":[{"provider":"openai","source":"file"},{"provider":"anthropic","source":"file"},)"
              R"({"provider":"openai_writing","source":"file"}]})");
    Called saved = call(d(), "set_api_key", R"({"provider":"openai","key":"sk-test-0123456789"})");
    ASSERT_TRUE(saved.answer.ok) << saved.answer.json;
    EXPECT_EQ(saved.answer.json,
              R"({"openai":true,"anthropic":false,"openai_writing":false,"locked":[],"unlockDismissed":false,)"
              R"("unreadable":[]})");
}

// A damaged keys.json beside a keyring that works: the key the keyring holds
// shows as saved and can be cleared, a key saved goes into the keyring and
// its answer says it is saved; only the keys the file alone could hold are
// said to be unreadable.
TEST_F(KeyCommands, ADamagedKeyFileBesideAWorkingKeyringHidesNoKeyTheKeyringHolds) {
    start();
    ASSERT_TRUE(core->key_store().set(Provider::OpenAi, "sk-in-the-keyring-0123").has_value());
    fs::create_directories(keys_file().parent_path());
    write_file(keys_file(), "{ this is not json");

    const std::string file_unreadable = R"({"provider":"anthropic","source":"file"},)";
    EXPECT_EQ(call(d(), "api_key_status").answer.json,
              R"({"openai":true,"anthropic":false,"openai_writing":false,"locked":[],"unlockDismissed":false,)"
              R"("unreadable":[)" + file_unreadable + R"({"provider":"openai_writing","source":"file"}]})");
    Called saved = call(d(), "set_api_key", R"({"provider":"anthropic","key":"sk-ant-saved-0123456789"})");
    ASSERT_TRUE(saved.answer.ok) << saved.answer.json;
    EXPECT_EQ(saved.answer.json,
              R"({"openai":true,"anthropic":true,"openai_writing":false,"locked":[],"unlockDismissed":false,)"
              R"("unreadable":[{"provider":"openai_writing","source":"file"}]})");
    EXPECT_EQ(stored(), (std::multimap<std::string, std::string>{{"anthropic", "sk-ant-saved-0123456789"},
                                                                  {"openai", "sk-in-the-keyring-0123"}}));
    Called cleared = call(d(), "clear_api_key", R"({"provider":"openai"})");
    ASSERT_TRUE(cleared.answer.ok) << cleared.answer.json;
    EXPECT_EQ(stored(), (std::multimap<std::string, std::string>{{"anthropic", "sk-ant-saved-0123456789"}}));
    // The damaged file is left as it was: it may hold what the user wants back.
    EXPECT_EQ(read_file(keys_file()), "{ this is not json");
}

}  // namespace
}  // namespace tolvarin::test
