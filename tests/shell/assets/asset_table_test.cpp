/*
 * Compares the asset table built into the program with the front-end folder it is made from. The
 * folder is read at run time and its keys and script hashes are worked out here, and the table has
 * to give the same. Lookups have two ways to fail: an unknown key is a success holding an empty
 * optional, while a value that does not decompress to its recorded size is an error.
 */
#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "shell/assets/script_hash.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

namespace fs = std::filesystem;
const fs::path kDist = fs::path(TOLVARIN_FIXTURES) / "frontend_dist";

std::map<std::string, std::string> dist_files() {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(kDist))
        if (item.is_regular_file())
            files["/" + fs::relative(item.path(), kDist).generic_string()] = test::read_file(item.path());
    return files;
}

TEST(EmbeddedAssets, EveryFileDecompressesToItsBytes) {
    const auto files = dist_files();
    const auto& table = embedded_asset_table();
    // These are views into the keys of files, which has to outlive them.
    std::vector<std::string_view> expected_keys;
    for (const auto& [key, bytes] : files) expected_keys.push_back(key);
    EXPECT_EQ(table.keys(), expected_keys);
    for (const auto& [key, bytes] : files) {
        SCOPED_TRACE(key);
        auto read = read_asset(table, key);
        ASSERT_TRUE(read.has_value()) << read.error().display();
        // The outer result says that reading worked, the inner optional that the key exists; both
        // must hold before the double dereference.
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, bytes);
    }
}

TEST(EmbeddedAssets, ScriptHashesMatchTheScripts) {
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : dist_files())
        if (key.ends_with(".js")) expected.push_back(test::expected_script_hash(bytes));
    ASSERT_EQ(expected.size(), 2u);
    const auto hashes = embedded_asset_table().page_script_hashes("/index.html");
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
    // The quoted form has a fixed length: 8 characters for the opening quote and "sha256-", 44 for
    // 32 bytes in Base64, and 1 for the closing quote make 53.
    for (auto hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
    const auto& table = embedded_asset_table();
    // The table does no tidying of keys. "index.html" and "/" are found only through
    // resolve_asset_path, never by a direct read.
    for (const char* key : {"index.html", "/Index.html", "/index.html/", "/index", "", "/", "/assets"}) {
        SCOPED_TRACE(key);
        auto read = read_asset(table, key);
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->has_value());
    }
}

TEST(EmbeddedAssets, DamagedValueIsAnErrorNotAPage) {
    const auto& entry = *embedded_asset_table().find("/index.html");
    std::vector<unsigned char> cut(entry.compressed.begin(), entry.compressed.end() - 1);
    AssetEntry truncated{entry.key, cut, entry.size};
    EXPECT_FALSE(decompress_asset(truncated).has_value());
    // The data is whole here and only the recorded size is off by one, first below and then above:
    // the size must match exactly and is not just an upper limit.
    AssetEntry short_size{entry.key, entry.compressed, entry.size - 1};
    EXPECT_FALSE(decompress_asset(short_size).has_value());
    AssetEntry long_size{entry.key, entry.compressed, entry.size + 1};
    EXPECT_FALSE(decompress_asset(long_size).has_value());
}

}  // namespace
}  // namespace tolvarin::shell
