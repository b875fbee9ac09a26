#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::shell {

// One file of the front-end's build folder.
struct AssetEntry {
    std::string_view key;  // path below the build folder with one leading "/"
    std::span<const unsigned char> compressed;  // Brotli
    std::size_t size;  // bytes of the file
};

// The front-end carried inside the program: static data made at build time,
// nothing read from disk and nothing cached.
struct AssetTable {
    std::span<const AssetEntry> entries;  // sorted by key
    std::span<const std::int32_t> slots;  // power-of-two length; entry index or -1
    std::uint64_t seed = 0;
    // The "'sha256-…'" sources of every script in the table, in key order.
    std::span<const std::string_view> script_hashes;

    const AssetEntry* find(std::string_view key) const;
    std::vector<std::string_view> keys() const;
    // Every page may run every script of the table, so the list is the same
    // for each page.
    std::span<const std::string_view> page_script_hashes(std::string_view) const { return script_hashes; }
};

// The file's bytes, decompressed into a new buffer. An error means the
// program was built with a damaged table.
Result<std::string> decompress_asset(const AssetEntry& entry);

// Nothing when the key is not in the table.
Result<std::optional<std::string>> read_asset(const AssetTable& table, std::string_view key);

// The table generated from the front-end's build folder; defined by the
// generated source of the asset target linked into the program.
const AssetTable& embedded_asset_table();

}  // namespace tolvarin::shell
