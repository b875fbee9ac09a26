#include "core/secrets/keyring_with_file_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/secrets/api_key.h"
#include "core/secrets/file_secret_store.h"
#include "core/secrets/secret_service_store.h"
#include "fakes/memory_secret_store.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Items = std::multimap<std::string, std::string>;

constexpr const char* kSchema = "org.tolvarin.Secret";

// A keyring that answers the probe but may refuse to store, leave calls
// unanswered, or be locked (nothing in it is read or changed; it is never
// unlocked here).
class FaultyKeyring final : public SecretStore {
public:
    bool refuse_writes = false;
    bool refuse_clears = false;
    // Reads (and writes, with `silent_writes`) go unanswered, as from a
    // keyring that hangs or was restarted under us.
    bool silent = false;
    bool silent_writes = false;
    bool locked = false;
    int writes_asked = 0;
    mutable int reads_asked = 0;
    test::MemorySecretStore held;

    Result<std::optional<std::string>> get(Provider p) const override {
        ++reads_asked;
        if (locked) return fail(key_store_error_for_test("locked"));
        if (silent) return fail(key_store_error_for_test("keyring_failed"));
        return held.get(p);
    }
    Result<void> set(Provider p, std::string_view key) override {
        ++writes_asked;
        if (locked) return fail(key_store_error_for_test("locked"));
        if (silent_writes) return fail(key_store_error_for_test("keyring_failed"));
        if (refuse_writes) return fail(key_store_error_for_test("write"));
        return held.set(p, key);
    }
    Result<void> clear(Provider p) override {
        if (locked) return fail(key_store_error_for_test("locked"));
        if (refuse_clears) return fail(key_store_error_for_test("write"));
        return held.clear(p);
    }
    Result<std::optional<std::string>> proxy_password() const override {
        ++reads_asked;
        if (locked) return fail(key_store_error_for_test("locked"));
        if (silent) return fail(key_store_error_for_test("keyring_failed"));
        return held.proxy_password();
    }
    Result<void> set_proxy_password(std::optional<std::string_view> password) override {
        if (locked) return fail(key_store_error_for_test("locked"));
        if (password && !password->empty()) ++writes_asked;
        if (password && !password->empty() && refuse_writes) return fail(key_store_error_for_test("write"));
        if ((!password || password->empty()) && refuse_clears) return fail(key_store_error_for_test("write"));
        return held.set_proxy_password(password);
    }
    Result<void> unlock() const override {
        if (locked) return fail(key_store_error_for_test("locked"));
        return {};
    }

private:
    static AppError key_store_error_for_test(const char* word) { return AppError(AppError::Kind::KeyStore, word); }
};

// A keyring that exists but shows a prompt before it takes a secret: each
// write waits until the test answers for the user.
class PromptingKeyring final : public SecretStore {
public:
    test::MemorySecretStore held;

    bool wait_until_prompting() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return prompting_; });
    }
    void answer(bool take) {
        std::lock_guard lock(mutex_);
        answer_ = take;
        changed_.notify_all();
    }
    int writes_asked() const {
        std::lock_guard lock(mutex_);
        return writes_asked_;
    }

    Result<std::optional<std::string>> get(Provider p) const override { return held.get(p); }
    Result<void> set(Provider p, std::string_view key) override {
        if (!prompt()) return fail(AppError(AppError::Kind::KeyStore, "write"));
        return held.set(p, key);
    }
    Result<void> clear(Provider p) override { return held.clear(p); }
    Result<std::optional<std::string>> proxy_password() const override { return held.proxy_password(); }
    Result<void> set_proxy_password(std::optional<std::string_view> password) override {
        if (password && !password->empty() && !prompt()) return fail(AppError(AppError::Kind::KeyStore, "write"));
        return held.set_proxy_password(password);
    }
    Result<void> unlock() const override { return {}; }

private:
    bool prompt() {
        std::unique_lock lock(mutex_);
        ++writes_asked_;
        prompting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answer_.has_value(); });
        return *answer_;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool prompting_ = false;
    std::optional<bool> answer_;
    int writes_asked_ = 0;
};

// keys.json as another start of the program left it.
struct KeyFile {
    test::TempDir dir;
    fs::path path = dir / "data" / "keys.json";
    std::shared_ptr<FileSecretStore> store = std::make_shared<FileSecretStore>(path);

    std::optional<std::string> key(Provider p) const { return store->get(p).value(); }
    std::optional<std::string> password() const { return store->proxy_password().value(); }
};

// The keyring was slow at the start that stored the keys (they went to the
// file) and answers now: they are found, and the move takes them into the
// keyring. Reading alone moves nothing, as a read must never wait on the
// keyring's prompt.
TEST(KeyringWithFileStore, KeysInTheFileMoveIntoAWorkingKeyring) {
    test::KeyringSession session;
    KeyFile file;
    ASSERT_TRUE(file.store->set(Provider::OpenAi, "sk-file-openai-1234").has_value());
    ASSERT_TRUE(file.store->set(Provider::Anthropic, "file-anthropic-1234").has_value());
    ASSERT_TRUE(file.store->set_proxy_password("pw").has_value());
    KeyringWithFileStore store(std::make_shared<SecretServiceStore>(), file.store, [] { return KeyringProbe::Answers; }, 0s);

    EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-file-openai-1234");
    EXPECT_EQ(store.proxy_password().value(), "pw");
    EXPECT_TRUE(session.items(kSchema, "key").empty());

    store.move_file_secrets();
    EXPECT_EQ(session.items(kSchema, "key"), (Items{{"anthropic", "file-anthropic-1234"},
                                                   {"openai", "sk-file-openai-1234"},
                                                   {"proxy_password", "pw"}}));
    EXPECT_EQ(file.key(Provider::OpenAi), std::nullopt);
    EXPECT_EQ(file.key(Provider::Anthropic), std::nullopt);
    EXPECT_EQ(file.password(), std::nullopt);
    // Read again, now from the keyring.
    EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-file-openai-1234");
    EXPECT_EQ(store.proxy_password().value(), "pw");
}

TEST(KeyringWithFileStore, KeyringThatDoesNotAnswerYetIsUsedOnceItDoes) {
    test::KeyringSession session;
    KeyFile file;
    std::atomic<bool> answers{false};
    KeyringWithFileStore store(std::make_shared<SecretServiceStore>(), file.store, [&] { return answers ? KeyringProbe::Answers : KeyringProbe::Absent; },
                               0s);
    ASSERT_TRUE(store.set(Provider::OpenAi, "sk-while-silent-1234").has_value());
    store.move_file_secrets();
    EXPECT_EQ(file.key(Provider::OpenAi), "sk-while-silent-1234");
    EXPECT_TRUE(session.items(kSchema, "key").empty());

    answers = true;
    EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-while-silent-1234");
    store.move_file_secrets();
    EXPECT_EQ(session.items(kSchema, "key"), (Items{{"openai", "sk-while-silent-1234"}}));
    EXPECT_EQ(file.key(Provider::OpenAi), std::nullopt);
}

TEST(KeyringWithFileStore, RefusingKeyringSendsWritesToTheFile) {
    KeyFile file;
    auto keyring = std::make_shared<FaultyKeyring>();
    ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-older-in-keyring-1").has_value());
    keyring->refuse_writes = true;
    KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);

    ASSERT_TRUE(store.set(Provider::OpenAi, "sk-newer-key-12345").has_value());
    ASSERT_TRUE(store.set_proxy_password("pw").has_value());
    EXPECT_EQ(file.key(Provider::OpenAi), "sk-newer-key-12345");
    EXPECT_EQ(file.password(), "pw");
    // The older key in the keyring would hide the newer one: it is gone.
    EXPECT_EQ(keyring->held.get(Provider::OpenAi).value(), std::nullopt);
    EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-newer-key-12345");
    EXPECT_EQ(store.proxy_password().value(), "pw");
}

// A refusal of the keyring (the user dismissed its prompt) holds for the
// life of the store, wherever it came from: the keyring is not asked to take
// a secret again, and the secrets stay in the file.
TEST(KeyringWithFileStore, RefusalIsNotAskedAgain) {
    struct Case {
        const char* name;
        bool refused_in_move;
    };
    const Case cases[] = {{"refused a move", true}, {"refused a write", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        ASSERT_TRUE(file.store->set(Provider::OpenAi, "sk-in-file-only-1234").has_value());
        auto keyring = std::make_shared<FaultyKeyring>();
        keyring->refuse_writes = true;
        KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
        if (c.refused_in_move)
            store.move_file_secrets();
        else
            ASSERT_TRUE(store.set(Provider::Anthropic, "ant-refused-1234").has_value());
        EXPECT_EQ(keyring->writes_asked, 1);

        keyring->refuse_writes = false;
        store.move_file_secrets();
        ASSERT_TRUE(store.set(Provider::OpenAiWriting, "writing-after-1234").has_value());
        ASSERT_TRUE(store.set_proxy_password("pw-after").has_value());
        EXPECT_EQ(keyring->writes_asked, 1);
        EXPECT_EQ(file.key(Provider::OpenAi), "sk-in-file-only-1234");
        EXPECT_EQ(file.key(Provider::OpenAiWriting), "writing-after-1234");
        EXPECT_EQ(file.password(), "pw-after");
        EXPECT_EQ(store.get(Provider::OpenAiWriting).value(), "writing-after-1234");
    }
}

// The keyring holds the move's write as long as its prompt stays open;
// every other call goes on meanwhile. A secret changed during the move is
// what the file holds afterwards, not the copy the move put in the keyring.
TEST(KeyringWithFileStore, CallsGoOnWhileTheMoveWaitsOnTheKeyring) {
    struct Case {
        const char* name;
        bool taken;
        bool changed_meanwhile;
        std::optional<std::string> in_keyring_after;
        std::optional<std::string> in_file_after;
    };
    const Case cases[] = {
        {"taken", true, false, "sk-moving-key-1234", std::nullopt},
        {"taken, changed meanwhile", true, true, std::nullopt, "sk-newer-meanwhile-1"},
        {"refused", false, false, std::nullopt, "sk-moving-key-1234"},
        {"refused, changed meanwhile", false, true, std::nullopt, "sk-newer-meanwhile-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        ASSERT_TRUE(file.store->set(Provider::OpenAi, "sk-moving-key-1234").has_value());
        auto keyring = std::make_shared<PromptingKeyring>();
        KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);

        std::thread mover([&] { store.move_file_secrets(); });
        ASSERT_TRUE(keyring->wait_until_prompting());
        // Each call below would wait for the prompt if it were held behind
        // the move; the prompt is answered once they are done.
        auto calls = std::async(std::launch::async, [&] {
            EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-moving-key-1234");
            if (c.changed_meanwhile) {
                EXPECT_TRUE(store.set(Provider::OpenAi, "sk-newer-meanwhile-1").has_value());
                EXPECT_EQ(store.get(Provider::OpenAi).value(), "sk-newer-meanwhile-1");
            }
            // Another secret goes to the file: the keyring would show a
            // second prompt beside the first.
            EXPECT_TRUE(store.set(Provider::Anthropic, "ant-meanwhile-1234").has_value());
            EXPECT_TRUE(store.set_proxy_password("pw-meanwhile").has_value());
        });
        const bool went_on = calls.wait_for(30s) == std::future_status::ready;
        const int asked_while_open = keyring->writes_asked();
        keyring->answer(c.taken);
        mover.join();
        calls.get();
        ASSERT_TRUE(went_on) << "a call waited on the keyring's prompt";
        EXPECT_EQ(asked_while_open, 1);

        EXPECT_EQ(keyring->held.get(Provider::OpenAi).value(), c.in_keyring_after);
        EXPECT_EQ(file.key(Provider::OpenAi), c.in_file_after);
        const auto expected = c.changed_meanwhile ? "sk-newer-meanwhile-1" : "sk-moving-key-1234";
        EXPECT_EQ(store.get(Provider::OpenAi).value(), expected);
        EXPECT_EQ(store.get(Provider::Anthropic).value(), "ant-meanwhile-1234");
        EXPECT_EQ(store.proxy_password().value(), "pw-meanwhile");
    }
}

TEST(KeyringWithFileStore, WriteToTheKeyringRemovesAnOlderCopyInTheFile) {
    KeyFile file;
    ASSERT_TRUE(file.store->set(Provider::Anthropic, "older-in-file-1234").has_value());
    auto keyring = std::make_shared<FaultyKeyring>();
    KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
    ASSERT_TRUE(store.set(Provider::Anthropic, "newer-in-keyring-1234").has_value());
    EXPECT_EQ(keyring->held.get(Provider::Anthropic).value(), "newer-in-keyring-1234");
    EXPECT_EQ(file.key(Provider::Anthropic), std::nullopt);
}

// A keyring that leaves a read unanswered may hold the key: the read says
// the keyring did not answer, never that the key is missing, and the file's
// keys are still read. The keyring is then left alone for the wait, and
// asked again once it is over; a write it leaves unanswered goes to the file
// and is not taken for a refusal.
TEST(KeyringWithFileStore, AKeyringThatDoesNotAnswerIsNeverAMissingKey) {
    struct Case {
        const char* name;
        std::chrono::seconds retry_after;
        int reads_after_three;
    };
    const Case cases[] = {
        {"within the wait", 3600s, 1},
        {"wait over at once", 0s, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        ASSERT_TRUE(file.store->set(Provider::OpenAiWriting, "writing-key-1234").has_value());
        auto keyring = std::make_shared<FaultyKeyring>();
        ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "in-the-keyring-1234").has_value());
        keyring->silent = true;
        KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, c.retry_after);
        EXPECT_EQ(store.get(Provider::OpenAiWriting).value(), "writing-key-1234");
        for (int i = 0; i < 3; ++i) {
            const auto key = store.get(Provider::OpenAi);
            ASSERT_FALSE(key.has_value());
            EXPECT_EQ(key.error().text(), "keyring_failed");
        }
        EXPECT_EQ(keyring->reads_asked, c.reads_after_three);
        const auto status = key_status(store);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->unreadable, (std::vector<UnreadableKey>{{Provider::OpenAi, KeySource::Keyring},
                                                                   {Provider::Anthropic, KeySource::Keyring}}));
        EXPECT_TRUE(status->openai_writing);
        // Nothing is moved from a keyring that cannot be read.
        EXPECT_EQ(file.key(Provider::OpenAiWriting), "writing-key-1234");
    }

    KeyFile file;
    auto keyring = std::make_shared<FaultyKeyring>();
    keyring->silent_writes = true;
    KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
    ASSERT_TRUE(store.set(Provider::Anthropic, "anthropic-first-1234").has_value());
    EXPECT_EQ(file.key(Provider::Anthropic), "anthropic-first-1234");
    keyring->silent_writes = false;
    ASSERT_TRUE(store.set(Provider::Anthropic, "anthropic-second-1234").has_value());
    EXPECT_EQ(keyring->held.get(Provider::Anthropic).value(), "anthropic-second-1234");
    EXPECT_EQ(file.key(Provider::Anthropic), std::nullopt);
    EXPECT_EQ(store.get(Provider::Anthropic).value(), "anthropic-second-1234");
}

TEST(KeyringWithFileStore, ClearRemovesBothOrMarksTheKeyringsCopyAsCleared) {
    KeyFile file;
    auto keyring = std::make_shared<FaultyKeyring>();
    KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
    ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-in-keyring-1234").has_value());
    ASSERT_TRUE(file.store->set(Provider::OpenAi, "sk-in-file-12345").has_value());
    ASSERT_TRUE(store.clear(Provider::OpenAi).has_value());
    EXPECT_EQ(store.get(Provider::OpenAi).value(), std::nullopt);
    EXPECT_EQ(file.store->member("openai").value(), std::nullopt);

    keyring->refuse_clears = true;
    // Nothing there to keep: no mark.
    EXPECT_TRUE(store.clear(Provider::OpenAi).has_value());
    EXPECT_EQ(file.store->member("openai").value(), std::nullopt);
    // The keyring keeps its copy: an empty member hides it, which older
    // versions read as no key too.
    ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-in-keyring-1234").has_value());
    ASSERT_TRUE(store.clear(Provider::OpenAi).has_value());
    EXPECT_EQ(store.get(Provider::OpenAi).value(), std::nullopt);
    EXPECT_EQ(file.store->member("openai").value(), "");
    EXPECT_EQ(file.key(Provider::OpenAi), std::nullopt);
}

// A key saved or cleared while the keyring takes no change (the program's
// end cancelled its calls, it refuses, or it is locked) is what the next
// start reads, not the older copy the keyring kept; that start's move then
// puts the keyring right and empties the file.
TEST(KeyringWithFileStore, LastSavedOrClearedSecretIsWhatTheNextStartReads) {
    struct Case {
        const char* name;
        bool locked;  // else every change of the keyring fails
        std::function<Result<void>(SecretStore&)> change;
        std::function<Result<std::optional<std::string>>(const SecretStore&)> read;
        std::optional<std::string> after;
    };
    const auto key = [](const SecretStore& s) { return s.get(Provider::OpenAi); };
    const auto password = [](const SecretStore& s) { return s.proxy_password(); };
    const Case cases[] = {
        {"key saved at the end", false, [](SecretStore& s) { return s.set(Provider::OpenAi, "sk-saved-at-the-end-1"); },
         key, "sk-saved-at-the-end-1"},
        {"key cleared at the end", false, [](SecretStore& s) { return s.clear(Provider::OpenAi); }, key, std::nullopt},
        {"key cleared while locked", true, [](SecretStore& s) { return s.clear(Provider::OpenAi); }, key,
         std::nullopt},
        {"password saved at the end", false, [](SecretStore& s) { return s.set_proxy_password("pw-at-the-end"); },
         password, "pw-at-the-end"},
        {"password cleared at the end", false, [](SecretStore& s) { return s.set_proxy_password(std::nullopt); },
         password, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        auto keyring = std::make_shared<FaultyKeyring>();
        ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-older-in-keyring-1").has_value());
        ASSERT_TRUE(keyring->held.set_proxy_password("older-password").has_value());
        {
            KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
            ASSERT_TRUE(store.get(Provider::OpenAi).has_value());
            keyring->locked = c.locked;
            keyring->refuse_writes = keyring->refuse_clears = !c.locked;
            ASSERT_TRUE(c.change(store).has_value());
            EXPECT_EQ(c.read(store).value(), c.after);
        }
        keyring->locked = keyring->refuse_writes = keyring->refuse_clears = false;
        KeyringWithFileStore next(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);
        EXPECT_EQ(c.read(next).value(), c.after);
        next.move_file_secrets();
        EXPECT_EQ(c.read(*keyring).value(), c.after);
        EXPECT_EQ(file.store->member("openai").value(), std::nullopt);
        EXPECT_EQ(file.store->member("proxy_password").value(), std::nullopt);
        EXPECT_EQ(c.read(next).value(), c.after);
    }
}

TEST(KeyringWithFileStore, SilentKeyringIsAskedAgainOnlyAfterTheWait) {
    struct Case {
        const char* name;
        std::chrono::seconds retry_after;
        int probes_after_four_reads;
    };
    const Case cases[] = {
        {"within the wait", 3600s, 1},
        {"wait over at once", 0s, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        auto keyring = std::make_shared<FaultyKeyring>();
        int probes = 0;
        KeyringWithFileStore store(keyring, file.store, [&] { return ++probes, KeyringProbe::Absent; }, c.retry_after);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(store.get(Provider::OpenAi).has_value());
        EXPECT_EQ(probes, c.probes_after_four_reads);
    }
    // A keyring that answered once is not probed again.
    KeyFile file;
    int probes = 0;
    KeyringWithFileStore store(std::make_shared<FaultyKeyring>(), file.store, [&] { return ++probes, KeyringProbe::Answers; }, 0s);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(store.get(Provider::OpenAi).has_value());
    EXPECT_EQ(probes, 1);
}


// A probe that answers what the test sets, counting the times it is asked.
struct ScriptedProbe {
    std::shared_ptr<std::atomic<KeyringProbe>> found = std::make_shared<std::atomic<KeyringProbe>>(KeyringProbe::Silent);
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    std::function<KeyringProbe()> probe() const {
        return [found = found, asked = asked] {
            ++*asked;
            return found->load();
        };
    }
};

// What the store knows of the keyring decides what a secret that keys.json
// does not hold reads as: a keyring that is there and did not answer (at the
// start already, or after it answered once) may hold it, and only a keyring
// that is not there at all leaves the file's word.
TEST(KeyringWithFileStore, OnlyAKeyringThatIsNotThereReadsAsNoKey) {
    struct Case {
        const char* name;
        std::vector<KeyringProbe> probes;  // in turn, each after the wait
        std::optional<std::string> openai;  // nothing: "keyring_failed"
        KeyringReach::State state;
    };
    const Case cases[] = {
        {"silent from the start", {KeyringProbe::Silent}, std::nullopt, KeyringReach::State::Silent},
        {"no Secret Service", {KeyringProbe::Absent}, std::string(), KeyringReach::State::Absent},
        {"answered, then its service went", {KeyringProbe::Answers, KeyringProbe::Absent}, std::nullopt,
         KeyringReach::State::Silent},
        {"answers", {KeyringProbe::Answers}, std::string("sk-in-the-keyring-12"), KeyringReach::State::Answering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        ASSERT_TRUE(file.store->set(Provider::OpenAiWriting, "writing-key-1234").has_value());
        auto keyring = std::make_shared<FaultyKeyring>();
        ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-in-the-keyring-12").has_value());
        ScriptedProbe probe;
        KeyringWithFileStore store(keyring, file.store, probe.probe(), 0s);
        for (const KeyringProbe found : c.probes) {
            probe.found->store(found);
            // A call that met the keyring silent says so: it leaves it to
            // the next probe.
            if (found == KeyringProbe::Answers && c.probes.size() > 1) keyring->silent = true;
            (void)store.get(Provider::OpenAi);
            keyring->silent = false;
        }
        EXPECT_EQ(store.keyring_state(), c.state);
        const auto key = store.get(Provider::OpenAi);
        if (!c.openai) {
            ASSERT_FALSE(key.has_value());
            EXPECT_EQ(key.error(), key_store_error(kKeyringFailed));
        } else {
            ASSERT_TRUE(key.has_value()) << key.error().message();
            EXPECT_EQ(key->value_or(""), *c.openai);
        }
        // The file's keys are read whatever the keyring does.
        EXPECT_EQ(store.get(Provider::OpenAiWriting).value(), "writing-key-1234");
        const ApiKeyStatus status = key_status(store).value();
        EXPECT_EQ(status.openai, c.openai && !c.openai->empty());
        EXPECT_TRUE(status.openai_writing);
    }
}

// A keyring that did not answer is left alone for a while, but not by work
// the user started, nor by the user's saves: once it answers again, the
// user's Retry reads the key it holds and a key saved goes into it. The keys
// that went to the file while it was silent move into it then, apart from
// the caller.
TEST(KeyringWithFileStore, AKeyringThatAnswersAgainIsAskedByTheUsersWorkAndGetsTheFilesKeys) {
    KeyFile file;
    auto keyring = std::make_shared<FaultyKeyring>();
    ASSERT_TRUE(keyring->held.set(Provider::OpenAi, "sk-in-the-keyring-12").has_value());
    ScriptedProbe probe;
    std::vector<std::function<void()>> apart;
    auto store = std::make_shared<KeyringWithFileStore>(keyring, file.store, probe.probe(), 3600s,
                                                        KeyringWithFileStore::Unlock{},
                                                        [&](std::function<void()> work) { apart.push_back(work); });

    // Silent from the start: a save goes to the file.
    EXPECT_FALSE(store->get(Provider::OpenAi).has_value());
    ASSERT_TRUE(store->set(Provider::Anthropic, "ant-while-silent-1234").has_value());
    EXPECT_EQ(file.key(Provider::Anthropic), "ant-while-silent-1234");
    const int asked = *probe.asked;
    EXPECT_EQ(asked, 2) << "the save asks the keyring again";

    probe.found->store(KeyringProbe::Answers);
    // Work nobody waits on leaves it alone for the wait.
    const auto background = store->get(Provider::OpenAi);
    ASSERT_FALSE(background.has_value());
    EXPECT_EQ(background.error(), key_store_error(kKeyringFailed));
    EXPECT_EQ(*probe.asked, asked);
    EXPECT_TRUE(apart.empty());

    // The user's Retry asks again and reads the key.
    EXPECT_EQ(key_for_use(*store, Provider::OpenAi).value(), "sk-in-the-keyring-12");
    EXPECT_EQ(store->keyring_state(), KeyringReach::State::Answering);
    // What went to the file meanwhile moves into the keyring, once.
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_EQ(file.key(Provider::Anthropic), "ant-while-silent-1234");
    apart.front()();
    EXPECT_EQ(keyring->held.get(Provider::Anthropic).value(), "ant-while-silent-1234");
    EXPECT_EQ(file.key(Provider::Anthropic), std::nullopt);

    // Silent again: a key the user saves once it answers goes into it.
    keyring->silent = true;
    EXPECT_FALSE(store->get(Provider::OpenAi).has_value());
    keyring->silent = false;
    ASSERT_TRUE(store->set(Provider::OpenAiWriting, "writing-saved-1234").has_value());
    EXPECT_EQ(keyring->held.get(Provider::OpenAiWriting).value(), "writing-saved-1234");
    EXPECT_EQ(file.key(Provider::OpenAiWriting), std::nullopt);
    EXPECT_EQ(apart.size(), 2u);
}

// A keyring whose reads hang, and whose writes wait on a prompt, until the
// test lets them go.
class HangingKeyring final : public SecretStore {
public:
    test::MemorySecretStore held;

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool wait_until_waiting(int calls) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return waiting_ >= calls; });
    }

    Result<std::optional<std::string>> get(Provider p) const override {
        hang();
        return held.get(p);
    }
    Result<void> set(Provider p, std::string_view key) override {
        hang();
        return held.set(p, key);
    }
    Result<void> clear(Provider p) override { return held.clear(p); }
    Result<std::optional<std::string>> proxy_password() const override {
        hang();
        return held.proxy_password();
    }
    Result<void> set_proxy_password(std::optional<std::string_view> password) override {
        return held.set_proxy_password(password);
    }
    Result<void> unlock() const override { return {}; }

private:
    void hang() const {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int waiting_ = 0;
    bool released_ = false;
};

// A Clear while another key's save waits on the keyring asks the keyring
// whether it holds a copy with no lock held: a keyring that hangs holds up
// that Clear alone, and every read of what the file holds goes on.
TEST(KeyringWithFileStore, AClearBesideAWaitingSaveHoldsUpNoOtherCall) {
    KeyFile file;
    ASSERT_TRUE(file.store->set(Provider::OpenAiWriting, "writing-key-1234").has_value());
    auto keyring = std::make_shared<HangingKeyring>();
    KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);

    auto save = std::async(std::launch::async, [&] { return store.set(Provider::Anthropic, "ant-saved-1234"); });
    ASSERT_TRUE(keyring->wait_until_waiting(1));
    auto clear = std::async(std::launch::async, [&] { return store.clear(Provider::OpenAi); });
    ASSERT_TRUE(keyring->wait_until_waiting(2));
    auto read = std::async(std::launch::async, [&] { return store.get(Provider::OpenAiWriting); });
    const bool went_on = read.wait_for(30s) == std::future_status::ready;
    keyring->release();
    ASSERT_TRUE(went_on) << "a read waited behind the clear's call of the keyring";
    EXPECT_EQ(read.get().value(), "writing-key-1234");
    EXPECT_TRUE(save.get().has_value());
    EXPECT_TRUE(clear.get().has_value());
    EXPECT_EQ(keyring->held.get(Provider::Anthropic).value(), "ant-saved-1234");
    EXPECT_EQ(store.get(Provider::OpenAi).value(), std::nullopt);
}

// keys.json cannot be opened (a link, a folder, a file too large in its
// place) beside a working keyring: saves and clears are done in the keyring
// and succeed, and the status says per key what could not be read.
TEST(KeyringWithFileStore, AKeyFileThatCannotBeOpenedLeavesTheKeyringsWorkStanding) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"symbolic link",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("elsewhere.json", p);
         }},
        {"over the cap",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             std::ofstream(p) << R"({"openai": "sk-in-the-file-1234"})" << std::string(70000, ' ');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFile file;
        c.make(file.path);
        auto keyring = std::make_shared<FaultyKeyring>();
        ASSERT_TRUE(keyring->held.set(Provider::Anthropic, "ant-in-the-keyring-1").has_value());
        KeyringWithFileStore store(keyring, file.store, [] { return KeyringProbe::Answers; }, 0s);

        ASSERT_TRUE(store.set(Provider::OpenAi, "sk-saved-now-12345").has_value());
        EXPECT_EQ(keyring->held.get(Provider::OpenAi).value(), "sk-saved-now-12345");
        ASSERT_TRUE(store.clear(Provider::Anthropic).has_value());
        EXPECT_EQ(keyring->held.get(Provider::Anthropic).value(), std::nullopt);

        const ApiKeyStatus status = key_status(store).value();
        EXPECT_TRUE(status.openai);
        EXPECT_FALSE(status.anthropic);
        EXPECT_EQ(status.unreadable, (std::vector<UnreadableKey>{{Provider::Anthropic, KeySource::File},
                                                                   {Provider::OpenAiWriting, KeySource::File}}));
    }
}

}  // namespace
}  // namespace tolvarin::secrets
