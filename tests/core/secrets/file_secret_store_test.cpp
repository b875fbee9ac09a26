#include "core/secrets/file_secret_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/secrets/api_key.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

mode_t mode_of(const fs::path& p) { return stat_of(p).st_mode & 07777; }

template <class T>
void expect_key_store_error(const Result<T>& result, std::string_view word) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "key_store_error");
    EXPECT_EQ(result.error().message(), "Could not read or save the API key file (" + std::string(word) + ")");
}

// Whether a change replaced the file: every write is a rename of a fresh
// file, so the inode tells even when the clock is too coarse for the time.
struct FileIdentity {
    ino_t inode;
    timespec modified;
    explicit FileIdentity(const fs::path& p) {
        const struct stat st = stat_of(p);
        inode = st.st_ino;
        modified = st.st_mtim;
    }
    bool operator==(const FileIdentity& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

class FileSecretStoreTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    fs::path data_ = dir_ / "share" / "tolvarin";
    fs::path path_ = data_ / "keys.json";
    FileSecretStore store_{path_};
};

TEST_F(FileSecretStoreTest, WritesSortedPrettyJsonPrivately) {
    ASSERT_TRUE(store_.set(Provider::OpenAiWriting, "sk-writing-1234").has_value());
    ASSERT_TRUE(store_.set_proxy_password("pw \"quoted\"").has_value());
    ASSERT_TRUE(store_.set(Provider::Anthropic, "sk-ant-12345678").has_value());
    ASSERT_TRUE(store_.set(Provider::OpenAi, "sk-openai-1234").has_value());

    EXPECT_EQ(read_file(path_),
              "{\n"
              "  \"anthropic\": \"sk-ant-12345678\",\n"
              "  \"openai\": \"sk-openai-1234\",\n"
              "  \"openai_writing\": \"sk-writing-1234\",\n"
              "  \"proxy_password\": \"pw \\\"quoted\\\"\"\n"
              "}");
    EXPECT_EQ(mode_of(path_), 0600u);
    // Every folder the store created is the owner's alone.
    EXPECT_EQ(mode_of(data_), 0700u);
    EXPECT_EQ(mode_of(data_.parent_path()), 0700u);
}

TEST_F(FileSecretStoreTest, RewriteMakesAnOpenFilePrivate) {
    fs::create_directories(data_);
    write_file(path_, R"({"openai": "sk-openai-1234"})");
    ::chmod(path_.c_str(), 0644);
    ASSERT_TRUE(store_.set(Provider::Anthropic, "sk-ant-12345678").has_value());
    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_EQ(store_.get(Provider::OpenAi).value(), "sk-openai-1234");
}

TEST_F(FileSecretStoreTest, KeepsMembersItDoesNotKnow) {
    fs::create_directories(data_);
    write_file(path_, R"({"zeta": "z", "openai": "sk-old-12345678", "alpha": "a"})");
    ASSERT_TRUE(store_.clear(Provider::OpenAi).has_value());
    EXPECT_EQ(read_file(path_), "{\n  \"alpha\": \"a\",\n  \"zeta\": \"z\"\n}");
}

TEST_F(FileSecretStoreTest, ReadsFileMadeBySomeoneElse) {
    fs::create_directories(data_);
    write_file(path_, R"({"openai": "  sk-openai-1234  ", "anthropic": "short", "proxy_password": ""})");
    EXPECT_EQ(store_.get(Provider::OpenAi).value(), "sk-openai-1234");
    EXPECT_EQ(store_.get(Provider::Anthropic).value(), std::nullopt);
    EXPECT_EQ(store_.proxy_password().value(), std::nullopt);
}

TEST_F(FileSecretStoreTest, ChangesThatChangeNothingDoNotWrite) {
    ASSERT_TRUE(store_.set(Provider::OpenAi, "sk-openai-1234").has_value());
    ASSERT_TRUE(store_.set_proxy_password("pw-1").has_value());
    const FileIdentity before(path_);

    ASSERT_TRUE(store_.clear(Provider::Anthropic).has_value());
    ASSERT_TRUE(store_.set_proxy_password("pw-1").has_value());
    EXPECT_TRUE(FileIdentity(path_) == before);

    ASSERT_TRUE(store_.set_proxy_password(std::nullopt).has_value());
    const FileIdentity without_password(path_);
    EXPECT_FALSE(without_password == before);
    ASSERT_TRUE(store_.set_proxy_password("").has_value());
    EXPECT_TRUE(FileIdentity(path_) == without_password);
}

TEST_F(FileSecretStoreTest, CorruptFileFailsReadsAndIsReplacedByTheNextChange) {
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"number as a value", R"({"openai": 12345678, "anthropic": "sk-ant-12345678"})"},
        {"not JSON", "{\"openai\": "},
        {"array", R"(["sk-openai-1234"])"},
        {"string", R"("sk-openai-1234")"},
        {"key twice", R"({"openai": "sk-openai-1234", "openai": "sk-openai-5678"})"},
        {"nested object", R"({"openai": {"key": "sk-openai-1234"}})"},
        {"empty file", ""},
    };
    fs::create_directories(data_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path_, c.content);
        const auto status = key_status(store_);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->unreadable, (std::vector<UnreadableKey>{{Provider::OpenAi, KeySource::File},
                                                                   {Provider::Anthropic, KeySource::File},
                                                                   {Provider::OpenAiWriting, KeySource::File}}));
        expect_key_store_error(store_.get(Provider::Anthropic), "corrupt");
        expect_key_store_error(store_.proxy_password(), "corrupt");
        // Removing what an empty store lacks writes nothing.
        ASSERT_TRUE(store_.clear(Provider::OpenAi).has_value());
        EXPECT_EQ(read_file(path_), c.content);

        // The damaged file stays beside the new one: the other secrets' text
        // in it is not lost.
        const fs::path kept = fs::path(path_.string() + ".corrupt");
        fs::remove(kept);
        ASSERT_TRUE(store_.set(Provider::OpenAiWriting, "sk-writing-1234").has_value());
        EXPECT_EQ(read_file(path_), "{\n  \"openai_writing\": \"sk-writing-1234\"\n}");
        EXPECT_EQ(key_status(store_).value(), (ApiKeyStatus{false, false, true, {}}));
        EXPECT_EQ(read_file(kept), c.content);
    }
}

// Each damaged file that a change started over is kept: one kept at an
// earlier start is not taken over, and a change over a sound file keeps
// nothing.
TEST_F(FileSecretStoreTest, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
    fs::create_directories(data_);
    const fs::path first = fs::path(path_.string() + ".corrupt");
    const fs::path second = fs::path(path_.string() + ".corrupt.2");
    write_file(first, "kept at an earlier start");
    write_file(path_, R"({"openai": "sk-openai-1234", "anthropic": )");
    ASSERT_TRUE(store_.set_proxy_password("pw").has_value());
    EXPECT_EQ(read_file(first), "kept at an earlier start");
    EXPECT_EQ(read_file(second), R"({"openai": "sk-openai-1234", "anthropic": )");

    ASSERT_TRUE(store_.set(Provider::OpenAi, "sk-openai-5678").has_value());
    EXPECT_FALSE(fs::exists(fs::path(path_.string() + ".corrupt.3")));
    EXPECT_EQ(store_.proxy_password().value(), "pw");
}

// A file that is there but cannot be read must not be overwritten by a store
// that starts empty: the keys in it would be lost.
TEST_F(FileSecretStoreTest, UnreadableFileFailsEveryOperationAndStaysIntact) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::string keys = R"({"openai": "sk-openai-1234"})";
    std::vector<Case> cases = {
        {"over 64 KiB", [&](const fs::path& p) { write_file(p, keys + std::string(65536, ' ')); }},
        {"symbolic link",
         [&](const fs::path& p) {
             write_file(p.parent_path() / "elsewhere.json", keys);
             fs::create_symlink("elsewhere.json", p);
         }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    if (::geteuid() != 0) {  // permissions do not stop root
        cases.push_back({"no read permission", [&](const fs::path& p) {
                             write_file(p, keys);
                             ::chmod(p.c_str(), 0200);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path path = dir / "keys.json";
        c.make(path);
        const struct stat before = stat_of(path);
        FileSecretStore store(path);

        expect_key_store_error(store.get(Provider::OpenAi), "unreadable");
        expect_key_store_error(store.proxy_password(), "unreadable");
        expect_key_store_error(store.set(Provider::Anthropic, "sk-ant-12345678"), "unreadable");
        expect_key_store_error(store.clear(Provider::OpenAi), "unreadable");
        expect_key_store_error(store.set_proxy_password("pw"), "unreadable");
        expect_key_store_error(store.set_proxy_password(std::nullopt), "unreadable");

        const struct stat after = stat_of(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

TEST_F(FileSecretStoreTest, FileOfExactlyTheCapIsRead) {
    fs::create_directories(data_);
    std::string content = R"({"openai": "sk-openai-1234"})";
    content.append(65536 - content.size(), ' ');
    write_file(path_, content);
    EXPECT_EQ(store_.get(Provider::OpenAi).value(), "sk-openai-1234");
}

TEST_F(FileSecretStoreTest, SaveFailuresLeaveNothingHalfDone) {
    // The folder's place is taken by a file: nothing can be stored there.
    write_file(dir_ / "blocker", "");
    FileSecretStore blocked(dir_ / "blocker" / "keys.json");
    EXPECT_EQ(blocked.get(Provider::OpenAi).value(), std::nullopt);
    expect_key_store_error(blocked.set(Provider::OpenAi, "sk-openai-1234"), "no_folder");

    FileSecretStore bare("keys.json");
    expect_key_store_error(bare.set(Provider::OpenAi, "sk-openai-1234"), "no_folder");

    // A key that is not UTF-8 cannot be written as JSON text.
    expect_key_store_error(store_.set(Provider::OpenAi, "sk-open\xFF-1234"), "encode");
    EXPECT_FALSE(fs::exists(path_));

    // The atomic write refuses a folder reached through a symbolic link.
    fs::create_directories(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    FileSecretStore linked(dir_ / "link" / "keys.json");
    expect_key_store_error(linked.set(Provider::OpenAi, "sk-openai-1234"), "write");
    EXPECT_TRUE(fs::is_empty(dir_ / "real"));
}

}  // namespace
}  // namespace tolvarin::secrets
