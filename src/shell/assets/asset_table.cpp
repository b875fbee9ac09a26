/*
 * Looks up and unpacks the files built into the program. The key's hash picks one slot, whose
 * index leads to the entry; each decompression fills a new buffer and leaves the table unchanged.
 */
#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include "shell/assets/asset_key_hash.h"

namespace tolvarin::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
    if (slots.empty()) return nullptr;
    // The mask works as a modulo only because the length is a power of two: with 8 slots, hash 13
    // gives 13 & 7 = 5.
    std::int32_t index = slots[asset_key_hash(key, seed) & (slots.size() - 1)];
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    const AssetEntry& entry = entries[static_cast<std::size_t>(index)];
    // An unknown key can land on a used slot, so the stored key decides.
    return entry.key == key ? &entry : nullptr;
}

std::vector<std::string_view> AssetTable::keys() const {
    std::vector<std::string_view> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.key);
    return out;
}

Result<std::string> decompress_asset(const AssetEntry& entry) {
    std::string bytes(entry.size, '\0');
    std::size_t decoded = bytes.size();
    // A stream longer than the recorded size fails for want of room, so a
    // success with the full count is the whole file.
    auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
        return fail(AppError::io("embedded asset " + std::string(entry.key) + " is damaged"));
    return bytes;
}

Result<std::optional<std::string>> read_asset(const AssetTable& table, std::string_view key) {
    const AssetEntry* entry = table.find(key);
    // A missing key is a success without a value; only a failed decompression is an error.
    if (!entry) return std::optional<std::string>{};
    return std::optional<std::string>(TRY(decompress_asset(*entry)));
}

}  // namespace tolvarin::shell
